#include <gtest/gtest.h>

#include <thread>

#include <algorithm>

#include "hosts/current_hosts.h"
#include "hosts/harness.h"
#include "hosts/host_diff.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeWebFunction;
using testing::Harness;
using testing::MakeHost;
using Answer = FakeWebFunction::Answer;
using Keys = std::vector<std::string>;

const model::Host A = MakeHost("a", "10.0.0.1");
const model::Host B = MakeHost("b", "10.0.0.2");
const model::Host C = MakeHost("c", "10.0.0.3");

Keys UUIDs(std::vector<model::Host> hosts) {
  Keys k;
  for (const auto& h : hosts) k.push_back(h.UUID + "@" + h.Address);
  std::sort(k.begin(), k.end());
  return k;
}

TEST(CheckForModifiedHosts, AddedAndRemovedByUUID) {
  const model::Host marked = MakeHost("a", "10.0.0.1", "vmw-xDeL*dElx-1");
  const model::Host c2 = MakeHost("c", "10.0.0.33");
  struct Case {
    const char* name;
    std::vector<model::Host> before, after;
    Keys deleted, added;
  };
  const Case cases[] = {
      {"one out one in", {A, B}, {B, C}, {"a@10.0.0.1"}, {"c@10.0.0.3"}},
      {"marked host counts as absent", {A, B}, {marked, B}, {"a@10.0.0.1"}, {}},
      {"marked new host is not added", {B}, {B, marked}, {}, {}},
      {"empty new list", {A, B}, {}, {"a@10.0.0.1", "b@10.0.0.2"}, {}},
      {"identical", {A, B}, {A, B}, {}, {}},
      {"later duplicate wins", {A}, {C, c2}, {"a@10.0.0.1"}, {"c@10.0.0.33"}},
      {"from nothing", {}, {A}, {}, {"a@10.0.0.1"}},
  };
  for (const Case& c : cases) {
    auto diff = checkForModifiedHosts(c.before, c.after);
    EXPECT_EQ(diff.size(), 2u) << c.name;
    EXPECT_EQ(UUIDs(diff[kDeletedHosts]), c.deleted) << c.name;
    EXPECT_EQ(UUIDs(diff[kAddedHosts]), c.added) << c.name;
  }
}

// A started service on {A, B} that has settled after its first pass.
struct Started : Harness {
  explicit Started(config::Config cfg = Defaults(), HeartbeatLimits heartbeats = {})
      : Harness(cfg, heartbeats) {
    if (cfg.EnableRealTimeEvent) {
      runtime::Go([q = reload, c = ctx, n = reloads] {
        while (q.Recv(c)) ++*n;
      });
    }
    web->Script({Answer(std::vector<model::Host>{A, B})});
    EXPECT_TRUE(svc->Start("tx-start").ok());
    EXPECT_TRUE(log.WaitFor("exit from reconnecting hosts"));
  }
  // Sends one update request with `next` as the fetched list and waits
  // until the listener has finished with it.
  void Update(std::vector<model::Host> next) {
    const auto done = registrations->RegisteredAll().size() + 1;
    web->Script({Answer(std::move(next))});
    ASSERT_TRUE(event.Send(true, ctx));
    ASSERT_TRUE(Eventually([&] { return registrations->RegisteredAll().size() == done; }));
  }
  // Every host's heartbeat runs exactly once.
  void ExpectOneHeartbeatPerHost() {
    for (const auto& [uuid, data] : svc->GetAllHosts()) {
      const std::string& ip = data.HostInformation.HostIPAddress;
      EXPECT_TRUE(Eventually([&] {
        return log.Count("Started Heartbeat Service for IP " + ip) -
                   log.Count("Heartbeat Service for IP " + ip + " stopped") ==
               1;
      })) << ip;
    }
  }
  std::shared_ptr<std::atomic<int>> reloads = std::make_shared<std::atomic<int>>(0);
};

// A reload that switches real-time events on makes the next rebuild signal
// the listener; switched off again, rebuilds stop signalling.
TEST(Updates, TheReloadSignalFollowsAReloadedSwitch) {
  Started h;  // off: the service writes nothing to the reload queue
  runtime::Go([q = h.reload, c = h.ctx, n = h.reloads] {
    while (q.Recv(c)) ++*n;
  });
  h.Update({A, B});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(h.reloads->load(), 0);

  config::Config on = Harness::Defaults();
  on.EnableRealTimeEvent = true;
  h.svc->ApplyConfig(on);
  h.Update({A, B});
  EXPECT_TRUE(Eventually([&] { return h.reloads->load() >= 1; }));

  h.svc->ApplyConfig(Harness::Defaults());
  h.Update({A, B});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int settled = h.reloads->load();
  h.Update({A, B});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(h.reloads->load(), settled);
  // The service keeps naming itself as the host-list provider.
  EXPECT_EQ(*CurrentHosts(), (std::vector<model::Host>{A, B}));
}

TEST(Updates, DifferencesAreWithdrawnAndAnnouncedAndEveryHostIsRebuilt) {
  const model::Host marked = MakeHost("a", "10.0.0.1", "KEY-DEL*DEL-7");
  struct Case {
    const char* name;
    std::vector<model::Host> next;
    std::vector<Keys> deregistered;
    std::vector<Keys> registered;
    Keys managed;
  };
  const Case cases[] = {
      {"one out one in", {B, C}, {{"a"}}, {{"c"}}, {"10.0.0.2", "10.0.0.3"}},
      {"marked host", {marked, B}, {{"a"}}, {{}}, {"10.0.0.1", "10.0.0.2"}},
      {"empty list", {}, {{"a", "b"}}, {{}}, {}},
      {"identical list", {A, B}, {{}}, {{}}, {"10.0.0.1", "10.0.0.2"}},
  };
  for (const Case& c : cases) {
    config::Config cfg = Harness::Defaults();
    cfg.EnableRealTimeEvent = true;
    Started h(cfg);
    auto before = h.svc->GetAllHosts();
    const int reloadsBefore = h.reloads->load();
    h.Update(c.next);
    EXPECT_EQ(h.registrations->Deregistered(), c.deregistered) << c.name;
    EXPECT_EQ(h.registrations->RegisteredAll(), c.registered) << c.name;
    Keys managed = h.ManagedAddresses();
    std::sort(managed.begin(), managed.end());
    EXPECT_EQ(managed, c.managed) << c.name;
    for (const auto& [uuid, data] : h.svc->GetAllHosts()) {
      if (before.contains(uuid)) {
        EXPECT_NE(before[uuid].Client, data.Client) << c.name << uuid;
      }
    }
    EXPECT_EQ(*CurrentHosts(), c.next) << c.name;
    EXPECT_TRUE(Eventually([&] { return h.reloads->load() > reloadsBefore; })) << c.name;
    h.ExpectOneHeartbeatPerHost();
  }
}

// An update that leaves no host on an endpoint closes it: its session is
// logged out once, by the rebuild itself, before the update is done;
// endpoints still named keep their sessions, and a host that names a closed
// endpoint again gets a new one.
TEST(Updates, AnEndpointIsClosedWhenItsLastHostLeaves) {
  Started h;
  for (const model::Host& host : {A, B}) {
    ASSERT_TRUE(h.endpoints->Of(host)->Session(h.ctx, host).ok());
  }
  h.Update({A, C});
  EXPECT_EQ(h.sessions->Logouts(B.Address), 1);
  EXPECT_NE(h.sessions->LogoutThread(B.Address), std::this_thread::get_id());
  EXPECT_NE(h.sessions->LogoutThread(B.Address), std::thread::id());
  EXPECT_EQ(h.sessions->Logouts(A.Address), 0);
  EXPECT_TRUE(h.endpoints->Of(A)->Session(h.ctx, A).ok());
  EXPECT_EQ(h.sessions->Logins(A.Address), 1) << "the endpoint still named kept its session";

  h.Update({A, C});
  EXPECT_EQ(h.sessions->Logouts(B.Address), 1) << "closed once";
  h.Update({A, B});
  ASSERT_TRUE(h.endpoints->Of(B)->Session(h.ctx, B).ok());
  EXPECT_EQ(h.sessions->Logins(B.Address), 2);
  EXPECT_EQ(h.sessions->Logouts(C.Address), 0) << "C never logged in";
}

TEST(Updates, AFailedFetchLeavesTheHostsAsTheyWere) {
  config::Config cfg = Harness::Defaults();
  cfg.WebFunctionCallAttempt = 2;
  Started h(cfg);
  auto before = h.svc->GetAllHosts();
  h.web->Script({Answer(runtime::Error::New("Got the Status 500"))});
  ASSERT_TRUE(h.event.Send(true, h.ctx));
  ASSERT_TRUE(
      h.log.WaitFor("WebFunctionErr Error in fetching data while update from DC Got the "
                    "Status 500",
                    2));
  // Both attempts failed, each followed by its pause; nothing else happens.
  EXPECT_TRUE(h.log.WaitFor("Got the call to update the hosts_______"));
  EXPECT_EQ(h.log.Count("Updating hosts"), 0);
  auto after = h.svc->GetAllHosts();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [uuid, data] : after) {
    EXPECT_EQ(before[uuid].Client, data.Client);
  }
}

TEST(Updates, NoReloadReaderNeverHoldsUpUpdates) {
  Started h;  // real-time events off: nobody reads the reload queue
  h.Update({B, C});
  h.Update({A});
  h.Update({A, B, C});
  EXPECT_EQ(h.registrations->RegisteredAll(), (std::vector<Keys>{{"c"}, {"a"}, {"b", "c"}}));
}

TEST(SessionExpiry, ReCreatesTheHostAndStopsItsOldHeartbeat) {
  Started h;
  auto before = h.svc->GetAllHosts();
  auto expiry = h.clients->Expiry();
  ASSERT_TRUE(expiry.has_value());
  const int fetches = h.web->Calls();
  const int stopped = h.log.Count("Heartbeat Service for IP 10.0.0.1 stopped");
  ASSERT_TRUE(expiry->Send("a", h.ctx));
  ASSERT_TRUE(Eventually([&] {
    auto now = h.svc->GetAllHosts();
    return now.contains("a") && now["a"].Client != before["a"].Client;
  }));
  // The old heartbeat takes its stop signal at the end of its period.
  EXPECT_TRUE(Eventually(
      [&] { return h.log.Count("Heartbeat Service for IP 10.0.0.1 stopped") == stopped + 1; }));
  auto after = h.svc->GetAllHosts();
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after["b"].Client, before["b"].Client);
  EXPECT_EQ(h.web->Calls(), fetches + 1);
  h.ExpectOneHeartbeatPerHost();

  // A host that left the list is not brought back.
  ASSERT_TRUE(expiry->Send("gone", h.ctx));
  EXPECT_TRUE(h.log.WaitFor("Reconnect client: \"host with UUID gone is not in the host list\""));
  EXPECT_EQ(h.svc->GetAllHosts().size(), 2u);
}

TEST(Fleet, TasksReturnToTheirLevelAfterUpdatesAndPasses) {
  // One heartbeat worker that never idles long enough to end, so that the
  // count below is exact.
  Started h(Started::Defaults(),
            HeartbeatLimits{.workers = 1, .workerIdle = std::chrono::hours(1)});
  auto onePass = [&] {
    const int exits = h.log.Count("exit from reconnecting hosts");
    const int rebuilds = h.log.Count("Number of hosts initialized: 2");
    // The checks fail until a pass has rebuilt the fleet: a single failure
    // could be overtaken by the next good check, which ends the pass before
    // it rebuilds anything.
    h.fleet->FailChecks("10.0.0.1", 1 << 30);
    h.fleet->FailChecks("10.0.0.2", 1 << 30);
    ASSERT_TRUE(h.log.WaitFor("Number of hosts initialized: 2", rebuilds + 1));
    h.fleet->FailChecks("10.0.0.1", 0);
    h.fleet->FailChecks("10.0.0.2", 0);
    ASSERT_TRUE(h.log.WaitFor("exit from reconnecting hosts", exits + 1));
  };
  // The service's own tasks: update trigger, update listener, reconnection
  // listener, the closing task of the current generation, and the
  // heartbeats' timer and worker, whatever the number of hosts.
  const std::size_t level = 6;
  h.Update({A, B});
  onePass();
  ASSERT_TRUE(Eventually([&] { return runtime::RunningTasks() == level; }))
      << runtime::RunningTasks() << " tasks after the first update and pass";
  for (int i = 0; i < 9; ++i) {
    h.Update({A, B});
    onePass();
  }
  EXPECT_TRUE(Eventually([&] { return runtime::RunningTasks() == level; }))
      << runtime::RunningTasks() << " tasks after ten updates and passes";
  h.ExpectOneHeartbeatPerHost();
}

}  // namespace
}  // namespace vmwp::hosts
