/*
 * Drives the hosts service with a fake web function, fleet, agent and clock, and checks start-up,
 * building and removing the managed hosts, status reports and the snapshots that readers get. Host
 * lists enter through scripted fetches or straight through initHosts; results are read from the
 * managed map, the log, the sent heartbeats and the status queue. A rebuild is
 * deleteHostFromManagedHostList followed by initHosts, and it brings a new status queue, so
 * Disconnected() has to be called again after it. Heartbeats and queue closing run on background
 * tasks, which is why many checks poll with Eventually or WaitFor instead of looking once.
 */
#include "hosts/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "config/holder.h"
#include "hosts/current_hosts.h"
#include "hosts/harness.h"
#include "hosts/new.h"
#include "hosts/status_tracker.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeClient;
using testing::FakeWebFunction;
using testing::Harness;
using testing::MakeHost;

// Lets address lists be compared without relying on the order in which the hosts are returned; the
// copy leaves the caller's list alone.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Start, FetchAttemptsWithPausesAndTheEmptyFleet) {
  using Answer = FakeWebFunction::Answer;
  const auto down = runtime::Error::New("Got the Status 503");
  const std::vector<model::Host> one{MakeHost("u1", "10.0.0.1")};
  struct Case {
    const char* name;
    int64_t attempts;
    std::vector<Answer> answers;
    std::string wantError;
    int wantCalls;
    int wantPauses;
  };
  // A failed fetch is followed by a pause even when it was the last attempt, so two failures give
  // two calls and two pauses. An empty list is a successful fetch: it ends the attempts after one
  // call without a pause, yet Start still fails. The single scripted failure in the second row
  // answers both calls.
  const Case cases[] = {
      {"no attempts", 0, {Answer(one)}, "no hosts found on DC", 0, 0},
      {"two failures", 2, {Answer(down)}, "no hosts found on DC", 2, 2},
      {"empty list", 2, {Answer(std::vector<model::Host>{})}, "no hosts found on DC", 1, 0},
      {"failure then list", 2, {Answer(down), Answer(one)}, "", 2, 1},
  };
  for (const Case& c : cases) {
    config::Config cfg = Harness::Defaults();
    cfg.WebFunctionCallAttempt = c.attempts;
    Harness h(cfg);
    h.web->Script(c.answers);
    runtime::Error err = h.svc->Start("tx-start");
    EXPECT_EQ(err.Text(), c.wantError) << c.name;
    EXPECT_EQ(h.web->Calls(), c.wantCalls) << c.name;
    int pauses = 0;
    // Only waits of 3s are fetch pauses; waits of other lengths on the same clock must not be
    // counted.
    for (auto w : h.clock->Waits()) pauses += w == 3s ? 1 : 0;
    EXPECT_EQ(pauses, c.wantPauses) << c.name;
    EXPECT_EQ(h.log.Count("WebFunctionErr Error in fetching data "), c.wantPauses) << c.name;
    if (c.wantError.empty()) {
      EXPECT_EQ(*CurrentHosts(), one) << c.name;
      // The first reconnection pass, which start-up triggers, rebuilds the
      // fleet at once (the harness clock does not wait): the host is gone
      // from the map for a moment.
      EXPECT_TRUE(Eventually([&] {
        return h.ManagedAddresses() == std::vector<std::string>{"10.0.0.1"};
      })) << c.name;
    }
  }
}

TEST(Start, ThePluginConstructorFailsWithoutHosts) {
  auto cfg = std::make_shared<config::Config>();
  // With zero attempts no fetch is made, so the fake web function needs no script. The setting
  // goes through the config holder because New takes no config argument.
  cfg->WebFunctionCallAttempt = 0;
  config::Holder().ReplaceConfig(cfg);
  auto result = New(runtime::Context::Background(), std::make_shared<testing::FakeAgent>(),
                    "tx-start", std::make_shared<FakeWebFunction>(), runtime::Chan<bool>(),
                    runtime::Chan<bool>(), runtime::Chan<bool>());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().Text(), "no hosts found on DC");
}

TEST(InitHosts, AHostThatCannotConnectIsLeftOut) {
  Harness h;
  h.DrainReconnect();
  h.fleet->SetCannotConnect("10.0.0.3");
  h.svc->initHosts(
      {MakeHost("u1", "10.0.0.1"), MakeHost("u2", "10.0.0.2"), MakeHost("u3", "10.0.0.3")},
      "tx-init");
  EXPECT_EQ(Sorted(h.ManagedAddresses()), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(h.log.Count("Number of hosts initialized: 2"), 1);
  // The address appears twice in one line because the logged error already carries its own text
  // about the same host. The host that failed is not in the count of 2 above.
  EXPECT_EQ(h.log.Count("failed to create vmware client for host with IP: 10.0.0.3 failed to "
                        "create vmware client for host with IP : 10.0.0.3 dial tcp "
                        "10.0.0.3:443: connection refused"),
            1);
  auto all = h.svc->GetAllHosts();
  EXPECT_EQ(all.at("u1").HostInformation, model::MakeHostInformation(MakeHost("u1", "10.0.0.1")));
  ASSERT_NE(all.at("u1").Client, nullptr);
  EXPECT_EQ(all.at("u1").Client->Host(), "10.0.0.1");
}

// Hosts are opened side by side: one whose login hangs holds up no other.
TEST(InitHosts, AHostSlowToOpenHoldsUpNoOther) {
  Harness h;
  h.DrainReconnect();
  // The hold must be in place before initHosts runs, and initHosts needs its own thread because it
  // would otherwise block this one before Release is reached.
  h.fleet->Hold("10.0.0.1");
  std::thread init([&] {
    h.svc->initHosts(
        {MakeHost("u1", "10.0.0.1"), MakeHost("u2", "10.0.0.2"), MakeHost("u3", "10.0.0.3")},
        "tx-init");
  });
  // The result is stored and checked only after the join. An assertion that returned here would
  // destroy a joinable thread, which terminates the program, and would leave the first host held.
  const bool othersFirst = Eventually([&] {
    return Sorted(h.ManagedAddresses()) == std::vector<std::string>{"10.0.0.2", "10.0.0.3"};
  });
  h.fleet->Release("10.0.0.1");
  init.join();
  EXPECT_TRUE(othersFirst) << "the other hosts waited for the slow one";
  EXPECT_EQ(Sorted(h.ManagedAddresses()),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(h.log.Count("Number of hosts initialized: 3"), 1);
}

TEST(InitHosts, ARepeatedUUIDStopsTheReplacedHeartbeat) {
  Harness h;
  h.DrainReconnect();
  // The later entry for u1 wins the map, but both hosts were opened, so the log counts 2 while one
  // address is managed.
  h.svc->initHosts({MakeHost("u1", "10.0.0.1"), MakeHost("u1", "10.0.0.9")}, "tx-init");
  EXPECT_EQ(h.ManagedAddresses(), std::vector<std::string>{"10.0.0.9"});
  EXPECT_EQ(h.log.Count("Number of hosts initialized: 2"), 1);
  // The replaced heartbeat ends after its first check, its client released.
  ASSERT_TRUE(h.log.WaitFor("Heartbeat Service for IP 10.0.0.1 stopped"));
  ASSERT_TRUE(Eventually([&] { return h.Released() == 1; }));
  EXPECT_EQ(h.released[0]->Host(), "10.0.0.1");
  // Counts the heartbeats sent for one address, told apart by their header; each match adds 1.
  auto from = [&](const std::string& ip) {
    int n = 0;
    for (const auto& m : h.agent->Heartbeats()) n += m.headers.at("Lumora-Ipaddress") == ip;
    return n;
  };
  // How many checks it made before it stopped depends on how soon the task
  // that offers the stop signal ran; after it stopped, it makes none.
  const int early = from("10.0.0.1");
  EXPECT_GE(early, 1);
  // Three more heartbeats from the surviving host give a heartbeat that wrongly kept running time
  // to show itself. If the replaced one had sent 2 by then, the count must still be 2.
  const int later = from("10.0.0.9") + 3;
  ASSERT_TRUE(Eventually([&] { return from("10.0.0.9") >= later; }));
  EXPECT_EQ(from("10.0.0.1"), early);
}

TEST(InitHosts, EachGenerationClosesItsOwnStatusQueue) {
  Harness h;
  h.DrainReconnect();
  h.svc->initHosts({MakeHost("u1", "10.0.0.1")}, "tx-1");
  auto first = h.svc->Disconnected();
  // The queue has one place per host in the list given to initHosts: 1 here, 2 for the second
  // generation below.
  EXPECT_EQ(first.Capacity(), 1u);
  EXPECT_FALSE(first.Closed());
  h.svc->deleteHostFromManagedHostList({MakeHost("u1", "10.0.0.1")}, "tx-2");
  h.svc->initHosts({MakeHost("u1", "10.0.0.1"), MakeHost("u2", "10.0.0.2")}, "tx-2");
  auto second = h.svc->Disconnected();
  EXPECT_FALSE(second == first);
  EXPECT_EQ(second.Capacity(), 2u);
  // Closing happens on a background task, so it is awaited. The second queue must stay open, or
  // its heartbeats would have nowhere to report.
  ASSERT_TRUE(Eventually([&] { return first.Closed(); }));
  EXPECT_FALSE(second.Closed());
}

TEST(StatusTracker, ReportsEachChangeOnceAndADownStartOnly) {
  struct Step {
    const char* uuid;
    const char* state;
    bool news;
  };
  const Step steps[] = {
      {"u1", "poweredOn", false},                                 // up from the start: expected
      {"u1", "poweredOn", false},                                 // still up
      {"u1", "notReachable", true},                               // gone
      {"u1", "notReachable", false},                              // still gone: told once
      {"u1", "poweredOff", true},                                 // answers again, powered off
      {"u1", "poweredOn", true},                                  // back
      {"u2", "notReachable", true},                               // down from the start is news
      {"u2", "poweredOn", true},     {"u1", "poweredOn", false},  // hosts are tracked apart
  };
  StatusTracker t;
  int sent = 0;
  for (const Step& s : steps) {
    // The comma expression counts the call and then returns true for "sent". The five rows marked
    // true must account for all five calls, so a row that is not news must not call the sender at
    // all.
    EXPECT_EQ(t.Report(s.uuid, s.state, [&] { return ++sent, true; }), s.news)
        << s.uuid << " " << s.state;
  }
  EXPECT_EQ(sent, 5);
  // What could not be sent is still news at the next check.
  EXPECT_FALSE(t.Report("u1", "notReachable", [] { return false; }));
  // The failed send did not record the new state, so the same report goes out now. Once sent, it
  // is recorded and the third call returns false.
  EXPECT_TRUE(t.Report("u1", "notReachable", [] { return true; }));
  EXPECT_FALSE(t.Report("u1", "notReachable", [] { return true; }));
}

TEST(InitHosts, AStateChangeReachesTheStatusQueueOnceOverRebuilds) {
  Harness h;
  h.DrainReconnect();
  h.svc->initHosts({MakeHost("u1", "10.0.0.1")}, "tx-1");
  auto queue = h.svc->Disconnected();
  h.fleet->SetUnreachable("10.0.0.1", true);
  auto down = queue.Recv();
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->UUID, "u1");
  EXPECT_EQ(down->Hostname, "10.0.0.1");
  // An unreachable host is reported as poweredOff, with the reason in Error; the report of its
  // return has an empty Error.
  EXPECT_EQ(down->State, "poweredOff");
  EXPECT_FALSE(down->Error.empty());
  EXPECT_NE(down->EventTimestampUtc, json::Time());

  // A rebuild while the host is still down tells nothing new; its return
  // goes to the new generation's queue.
  h.svc->deleteHostFromManagedHostList({MakeHost("u1", "10.0.0.1")}, "tx-2");
  h.svc->initHosts({MakeHost("u1", "10.0.0.1")}, "tx-2");
  auto next = h.svc->Disconnected();
  // The failed checks are counted over both generations. Waiting for four lets repeated failures
  // happen before the queue is checked for a second report.
  ASSERT_TRUE(Eventually([&] { return h.log.Count("is not active Error") >= 4; }));
  EXPECT_EQ(next.Size(), 0u);
  h.fleet->SetUnreachable("10.0.0.1", false);
  auto back = next.Recv();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->State, "poweredOn");
  EXPECT_EQ(back->Error, "");
  // Waits for three heartbeats in the whole test before checking that the return was not reported
  // again.
  ASSERT_TRUE(Eventually([&] { return h.agent->Heartbeats().size() >= 3; }));
  EXPECT_EQ(next.Size(), 0u);
}

// A host whose client cannot be opened in a rebuild has no heartbeat to
// tell: it is reported down by the rebuild, once, and up by the first
// heartbeat once a later rebuild opens it again.
TEST(InitHosts, AHostThatCannotBeOpenedIsReportedDownAndLaterUp) {
  Harness h;
  h.DrainReconnect();
  // A status that never comes fails the test instead of hanging it.
  auto [bounded, cancel] = runtime::WithTimeout(h.ctx, std::chrono::seconds(30));
  const HostList list = {MakeHost("u1", "10.0.0.1")};
  h.svc->initHosts(list, "tx-1");
  // One heartbeat shows that the host was up before the rebuild fails to open it, so the later
  // report is a real change.
  ASSERT_TRUE(Eventually([&] { return h.agent->Heartbeats().size() >= 1; }));

  h.fleet->SetCannotConnect("10.0.0.1");
  h.svc->deleteHostFromManagedHostList(list, "tx-2");
  h.svc->initHosts(list, "tx-2");
  // The queue is fetched after initHosts because the rebuild reports on the new generation's
  // queue, not on the one from the first build.
  auto down = h.svc->Disconnected().Recv(bounded);
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->UUID, "u1");
  EXPECT_EQ(down->State, "poweredOff");
  EXPECT_NE(down->Error.find("connection refused"), std::string::npos) << down->Error;
  h.svc->deleteHostFromManagedHostList(list, "tx-3");
  h.svc->initHosts(list, "tx-3");
  EXPECT_EQ(h.svc->Disconnected().Size(), 0u) << "reported once over two rebuilds";

  // The host is opened again only by the next rebuild; until then it has no client and no
  // heartbeat that could notice the change.
  h.fleet->SetCanConnect("10.0.0.1");
  h.svc->deleteHostFromManagedHostList(list, "tx-4");
  h.svc->initHosts(list, "tx-4");
  auto back = h.svc->Disconnected().Recv(bounded);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->State, "poweredOn");
  cancel();
}

TEST(DeleteHosts, StopSignalToAnEndedHeartbeatDoesNotBlock) {
  Harness h;
  h.DrainReconnect();
  h.svc->initHosts({MakeHost("u1", "10.0.0.1"), MakeHost("u2", "10.0.0.2")}, "tx-1");
  ASSERT_TRUE(h.log.WaitFor("Started Heartbeat Service for IP 10.0.0.2"));
  // The plugin's context ends: the heartbeats return on their own.
  h.stop();
  // With no task left, nobody can receive a stop signal, so a send that waits for a receiver would
  // hang for good.
  ASSERT_TRUE(Eventually([&] { return runtime::RunningTasks() == 0; }));
  std::atomic<bool> done{false};
  // Runs on its own thread so that a blocked call shows as a timeout. The unknown u9 comes last in
  // the list and must be logged and skipped without disturbing the removal of the other two.
  std::thread giver([&] {
    h.svc->deleteHostFromManagedHostList(
        {MakeHost("u1", "10.0.0.1"), MakeHost("u2", "10.0.0.2"), MakeHost("u9", "10.0.0.99")},
        "tx-2");
    done = true;
  });
  const bool returned = Eventually([&] { return done.load(); }, 5s);
  if (!returned) {
    // Unblock the giver so the test can end, then fail.
    giver.detach();
    FAIL() << "giving the stop signal blocked";
  }
  giver.join();
  EXPECT_TRUE(h.svc->GetAllHosts().empty());
  // Both clients are released, although their heartbeats ended through the context and not through
  // a stop signal.
  EXPECT_EQ(h.Released(), 2);
  EXPECT_EQ(h.log.Count("Host with UUID u9 not Found on the list of managed host"), 1);
}

TEST(GetAllHosts, ARebuildNeverShowsABrokenEntry) {
  Harness h;
  h.DrainReconnect();
  const std::vector<model::Host> list{MakeHost("u1", "10.0.0.1"), MakeHost("u2", "10.0.0.2"),
                                      MakeHost("u3", "10.0.0.3")};
  h.svc->initHosts(list, "tx-1");
  std::atomic<bool> rebuilding{true};
  // Rebuilds the whole fleet 20 times while the main thread keeps taking snapshots, so that reads
  // fall between removal and re-creation.
  std::thread rebuilder([&] {
    for (int i = 0; i < 20; ++i) {
      h.svc->deleteHostFromManagedHostList(list, "tx-rebuild");
      h.svc->initHosts(list, "tx-rebuild");
    }
    rebuilding = false;
  });
  int reads = 0;
  while (rebuilding.load()) {
    // A snapshot taken in the middle of a rebuild may lack hosts, so its size is not checked here.
    // Each entry it does hold must be whole: key, host information and client have to name the
    // same host.
    for (const auto& [uuid, data] : h.svc->GetAllHosts()) {
      ASSERT_NE(data.Client, nullptr);
      auto* fake = dynamic_cast<FakeClient*>(data.Client.get());
      ASSERT_NE(fake, nullptr);
      EXPECT_EQ(fake->host().UUID, uuid);
      EXPECT_EQ(data.HostInformation.UUID, uuid);
      EXPECT_EQ(data.HostInformation.HostIPAddress, fake->host().Address);
    }
    ++reads;
  }
  rebuilder.join();
  // Without at least one read, the checks in the loop would have passed without testing anything.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(h.svc->GetAllHosts().size(), 3u);
  // Each of the 20 rebuilds releases the three clients of the build before it, which makes 60. The
  // three clients of the last build are still managed and not counted.
  EXPECT_EQ(h.Released(), 60);
}

TEST(GetHostsInformation, AFailedMappingIsLoggedAndLeftOut) {
  Harness h;
  h.DrainReconnect();
  // Only the mapping fails, not the connection, so the host is still opened by initHosts. The call
  // as a whole succeeds with the one server that could be mapped.
  h.fleet->SetMappingFails("10.0.0.2");
  h.svc->initHosts({MakeHost("u1", "10.0.0.1"), MakeHost("u2", "10.0.0.2")}, "tx-1");
  auto servers = h.svc->GetHostsInformation("tx-map");
  ASSERT_TRUE(servers.ok());
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ((*servers)[0].Address, "10.0.0.1");
  EXPECT_EQ(h.log.Count(" Host guest mapping building error: \"no view\""), 1);
}

}  // namespace
}  // namespace vmwp::hosts
