// A generation's listeners against the simulator's vCenter: three hosts on
// one session are followed over one stream (one attempt for all of them,
// one task besides the workers), and a power change of a machine on the
// second host reaches that host's records and only that host's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "logger/log_capture.h"
#include "realtimeEvents/follow.h"
#include "realtimeEvents/generation.h"
#include "realtimeEvents/realtime_event.h"
#include "runtime/task.h"
#include "support/eventually.h"
#include "support/start_vcsim.h"
#include "support/unused_vsphere.h"
#include "vim/events/collector.h"
#include "vim/property_collector.h"
#include "vim/view.h"
#include "vim/xml.h"

namespace vmwp::realtimeEvents {
namespace {

using namespace std::chrono_literals;

// The host systems a listener reads again: the one of the host's address,
// as the test set it up. Nothing else is asked of it.
class HostSystemsByAddress final : public testsupport::UnusedVSphere {
 public:
  // Keyed by model::Host::Address. HostSystems reads it without a lock, so it has to be filled
  // before the listeners start and left alone afterwards.
  std::map<std::string, vim::ManagedObjectReference> systems;

  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context&, const vim::Session&, const model::Host& host,
      const std::vector<std::string>&) const override {
    vim::types::HostSystem hs;
    // An address that was not registered throws here. Only self is set, so FakeRelations reports
    // zero machines.
    hs.self = systems.at(host.Address);
    return std::vector<vim::types::HostSystem>{hs};
  }
};

TEST(GenerationVcsimTest, TheHostsOfASessionShareOneStreamAndEachGetsItsOwnChanges) {
  auto sim = testsupport::StartVcsim();
  ASSERT_NE(sim, nullptr);
  const runtime::Context background = runtime::Context::Background();
  auto session =
      vim::Session::Connect(background, sim->url(), vim::TlsSettings{false, sim->ca_file()});
  ASSERT_TRUE(session.ok()) << session.error().Text();

  // Three hosts with machines, and a machine of the second.
  auto view = vim::CreateContainerView(background, **session, (*session)->content().rootFolder,
                                       {"VirtualMachine"}, true);
  ASSERT_TRUE(view.ok()) << view.error().Text();
  auto vms = vim::RetrieveFromView(background, **session, *view, "VirtualMachine",
                                   {"name", "runtime.host"});
  ASSERT_TRUE(vms.ok()) << vms.error().Text();
  std::vector<vim::ManagedObjectReference> systems;
  std::map<std::string, std::pair<std::string, vim::ManagedObjectReference>> vmOf;  // by host
  for (const vim::ObjectContent& o : vms->objects) {
    const vim::ManagedObjectReference host = vim::DecodeMoRef(o.Get("runtime.host"));
    if (vmOf.count(host.value)) continue;
    vmOf[host.value] = {o.Get("name").text().get(), o.obj};
    systems.push_back(host);
  }
  ASSERT_GE(systems.size(), 3u);
  systems.resize(3);

  auto metrics = std::make_shared<HostSystemsByAddress>();
  std::vector<model::Host> hosts;
  for (std::size_t i = 0; i < systems.size(); ++i) {
    model::Host& h = hosts.emplace_back();
    h.Address = "10.0.0." + std::to_string(i + 1);
    h.UUID = "uuid-" + std::to_string(i + 1);
    h.RegID = "reg-" + std::to_string(i + 1);
    metrics->systems[h.Address] = systems[i];
  }

  auto log = logger::testing::CaptureLog("generation-vcsim-test");
  std::mutex mu;
  std::vector<std::vector<vim::ManagedObjectReference>> follows;
  Options o;
  o.metrics = metrics;
  o.log = log.log;
  o.newRelations = [] { return std::make_shared<testing::FakeRelations>(); };
  o.newGuest = [] { return std::make_shared<testing::FakeGuests>(); };
  o.follow = [&](const runtime::Context& ctx, const vim::Session& s,
                 const std::vector<FollowedHost>& followed, const FollowHandlers& handlers) {
    {
      std::lock_guard lock(mu);
      auto& entities = follows.emplace_back();
      for (const FollowedHost& h : followed) entities.push_back(h.entity);
    }
    return FollowSessionEvents(ctx, s, followed, handlers);
  };
  o.afterChange = 10ms;
  o.afterCreate = 10ms;
  o.workers = 2;

  auto [ctx, cancel] = runtime::WithCancel(background);
  model::EventChangeQueue queue;
  std::vector<model::EventChangeData> got;
  std::thread sender([&, ctx = ctx] {
    while (auto change = queue.Recv(ctx)) {
      std::lock_guard lock(mu);
      got.push_back(std::move(*change));
    }
  });
  runtime::WaitGroup tasks;
  const std::size_t before = runtime::RunningTasks();
  {
    auto generation = std::make_shared<Generation>(std::make_shared<const Options>(o), ctx,
                                                   "tx-vcsim", queue, config::BrokerPath{}, &tasks);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      vim::types::HostSystem hs;
      hs.self = systems[i];
      generation->AddListener(nullptr, *session, hosts[i], hs);
    }
    generation->StartAll();
  }
  EXPECT_EQ(runtime::RunningTasks() - before, 1u + o.workers);

  // The stream may still be starting when the first change is made: the
  // machine is switched until its changes arrive.
  const auto& [vmName, vmRef] = vmOf.at(systems[1].value);
  auto count = [&] {
    std::lock_guard lock(mu);
    return got.size();
  };
  bool arrived = false;
  for (int attempt = 0; attempt < 6 && !arrived; ++attempt) {
    auto run = sim->Govc({"vm.power", attempt % 2 == 0 ? "-off" : "-on", vmName});
    ASSERT_TRUE(run.ok() && run->status.Success()) << (run.ok() ? run->err : run.error().Text());
    arrived = testsupport::Eventually([&] { return count() >= 2; }, 5s, 50ms);
  }
  ASSERT_TRUE(arrived) << log.Text();
  std::this_thread::sleep_for(1s);
  cancel();
  sender.join();
  tasks.Wait();

  ASSERT_EQ(follows.size(), 1u) << "one stream, followed once";
  EXPECT_EQ(follows[0], systems);
  ASSERT_GE(got.size(), 2u);
  for (const model::EventChangeData& change : got) {
    EXPECT_EQ(change.Header.at("Lumora-Esxi-Host-Id"), "uuid-2") << change.Data.json;
  }
  EXPECT_NE(got[0].Data.json.find("\"system\":\"" + systems[1].value + "\""), std::string::npos)
      << got[0].Data.json;
  EXPECT_NE(got[1].Data.json.find("\"morefId\":\"" + vmRef.value + "\""), std::string::npos)
      << got[1].Data.json;
}

// The simulator's sessions of this project's client (its user agent),
// by key; govc's own are left out.
std::vector<std::string> OurSessions(const testsupport::Vcsim& sim) {
  std::vector<std::string> keys;
  auto listed = sim.Govc({"session.ls"});
  if (!listed.ok() || !listed->status.Success()) return keys;
  std::istringstream lines(listed->out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("vmwp-vim/") == std::string::npos) continue;
    keys.push_back(line.substr(0, line.find_first_of(" \t")));
  }
  return keys;
}

// A machine's power switched the other way with govc.
bool Toggle(const testsupport::Vcsim& sim, const std::string& vm) {
  auto state = sim.Govc({"object.collect", "-s", "vm/" + vm, "runtime.powerState"});
  if (!state.ok() || !state->status.Success()) return false;
  const bool on = state->out.rfind("poweredOn", 0) == 0;
  auto run = sim.Govc({"vm.power", on ? "-off" : "-on", vm});
  return run.ok() && run->status.Success();
}

// How many events of the server's history report a change of `vm` with a
// guest record.
std::size_t ReportedChanges(const testsupport::Vcsim& sim, const std::string& vm) {
  std::vector<std::string> args = {"events", "-n", "1000"};
  for (const char* type : {"VmCreatedEvent", "VmPoweredOnEvent", "VmPoweredOffEvent"}) {
    args.insert(args.end(), {"-type", type});
  }
  args.push_back("vm/" + vm);
  auto listed = sim.Govc(args);
  if (!listed.ok() || !listed->status.Success()) return 0;
  return static_cast<std::size_t>(std::count(listed->out.begin(), listed->out.end(), '\n'));
}

// After the server forgot the stream's session (an administrator ended it,
// or the server restarted without its sessions and events), the stream
// goes on over a new session and every change made after the loss is
// reported once.
TEST(GenerationVcsimTest, ChangesAfterALostSessionAreReportedOnceOverANewOne) {
  struct Case {
    const char* name;
    bool restart;  // else every session of the client is ended
  };
  const Case cases[] = {{"the session is ended", false}, {"the server restarts", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = testsupport::StartVcsim();
    ASSERT_NE(sim, nullptr);
    const runtime::Context background = runtime::Context::Background();
    const vim::TlsSettings tls{false, sim->ca_file()};
    auto session = vim::Session::Connect(background, sim->url(), tls);
    ASSERT_TRUE(session.ok()) << session.error().Text();
    auto view = vim::CreateContainerView(background, **session, (*session)->content().rootFolder,
                                         {"VirtualMachine"}, true);
    ASSERT_TRUE(view.ok()) << view.error().Text();
    auto vms = vim::RetrieveFromView(background, **session, *view, "VirtualMachine",
                                     {"name", "runtime.host"});
    ASSERT_TRUE(vms.ok() && !vms->objects.empty());
    const vim::ObjectContent& machine = vms->objects.front();
    const std::string vmName = machine.Get("name").text().get();
    const vim::ManagedObjectReference system = vim::DecodeMoRef(machine.Get("runtime.host"));

    auto metrics = std::make_shared<HostSystemsByAddress>();
    model::Host host;
    host.Address = "10.0.0.1";
    host.UUID = "uuid-1";
    metrics->systems[host.Address] = system;
    auto log = logger::testing::CaptureLog("generation-vcsim-test");
    Options o;
    o.metrics = metrics;
    o.log = log.log;
    o.newRelations = [] { return std::make_shared<testing::FakeRelations>(); };
    o.newGuest = [] { return std::make_shared<testing::FakeGuests>(); };
    o.follow = [](const runtime::Context& ctx, const vim::Session& s,
                  const std::vector<FollowedHost>& followed, const FollowHandlers& handlers) {
      vim::events::TailOptions tail;
      tail.maxWaitSeconds = 1;
      return FollowSessionEvents(ctx, s, followed, handlers, tail);
    };
    o.afterChange = 10ms;
    o.retryBase = 100ms;
    std::atomic<int> logins{0};
    // The restart keeps the address; the simulator is not read while it
    // restarts.
    const std::string url = sim->url();
    vmware::ListenerSessions sessions = [&](const runtime::Context& ctx, const vim::Session*) {
      ++logins;
      return vim::Session::Connect(ctx, url, tls);
    };

    auto [ctx, cancel] = runtime::WithCancel(background);
    model::EventChangeQueue queue;
    std::mutex mu;
    std::vector<model::EventChangeData> got;
    std::thread sender([&, ctx = ctx] {
      while (auto change = queue.Recv(ctx)) {
        std::lock_guard lock(mu);
        got.push_back(std::move(*change));
      }
    });
    auto guests = [&] {
      std::lock_guard lock(mu);
      std::size_t n = 0;
      for (const auto& change : got) {
        n +=
            change.Data.json.find("\"morefId\":\"" + machine.obj.value + "\"") != std::string::npos;
      }
      return n;
    };
    runtime::WaitGroup tasks;
    {
      auto generation = std::make_shared<Generation>(
          std::make_shared<const Options>(o), ctx, "tx-lost", queue, config::BrokerPath{}, &tasks);
      auto first = sessions(ctx, nullptr);
      ASSERT_TRUE(first.ok()) << first.error().Text();
      vim::types::HostSystem hs;
      hs.self = system;
      generation->AddListener(sessions, *first, host, hs);
      generation->StartAll();
    }
    // The stream may still be starting when the first change is made.
    bool arrived = false;
    for (int attempt = 0; attempt < 6 && !arrived; ++attempt) {
      ASSERT_TRUE(Toggle(*sim, vmName));
      arrived = testsupport::Eventually([&] { return guests() >= 1; }, 5s, 50ms);
    }
    ASSERT_TRUE(arrived) << log.Text();
    std::this_thread::sleep_for(500ms);
    const std::size_t before = guests();

    if (c.restart) {
      ASSERT_FALSE(sim->Restart());
    } else {
      const std::vector<std::string> ours = OurSessions(*sim);
      ASSERT_FALSE(ours.empty());
      for (const std::string& key : ours) {
        auto rm = sim->Govc({"session.rm", key});
        ASSERT_TRUE(rm.ok() && rm->status.Success()) << key;
      }
    }
    // Three changes at once after the loss: each is reported once.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Toggle(*sim, vmName));
    // A server that restarted without its history logged the machine's
    // creation and start anew: changes after the loss as well.
    const std::size_t expected = before + (c.restart ? ReportedChanges(*sim, vmName) : 3);
    EXPECT_GE(expected, before + 3);
    EXPECT_TRUE(testsupport::Eventually([&] { return guests() >= expected; }, 20s, 50ms))
        << log.Text();
    std::this_thread::sleep_for(2s);
    cancel();
    sender.join();
    tasks.Wait();
    EXPECT_EQ(guests(), expected) << log.Text();
    EXPECT_GE(logins, 2);
    EXPECT_TRUE(log.Has("Error Capturing Event : ")) << log.Text();
  }
}

// A vCenter whose event manager has two collectors left (the simulator
// counts them across sessions; a real server per session): eight hosts on
// one stream need one collector between them, and each host gets its own
// machine's changes. A collector per host would leave all but two out.
TEST(GenerationVcsimTest, MoreHostsThanCollectorsLeftStillGetTheirChanges) {
  testsupport::VcsimOptions options;
  options.flags = {"-cluster", "0", "-standalone-host", "8", "-vm", "1"};
  auto sim = testsupport::StartVcsim(options);
  ASSERT_NE(sim, nullptr);
  const runtime::Context background = runtime::Context::Background();
  const vim::TlsSettings tls{false, sim->ca_file()};
  auto session = vim::Session::Connect(background, sim->url(), tls);
  ASSERT_TRUE(session.ok()) << session.error().Text();

  // Another client takes every collector but two.
  auto hog = vim::Session::Connect(background, sim->url(), tls);
  ASSERT_TRUE(hog.ok()) << hog.error().Text();
  std::vector<vim::ManagedObjectReference> taken;
  const auto everything = vim::events::EntityFilter((*hog)->content().rootFolder);
  for (;;) {
    auto c = vim::events::CreateCollectorForEvents(background, **hog, everything);
    if (!c.ok()) {
      ASSERT_NE(c.error().Text().find("Too many event collectors"), std::string::npos)
          << c.error().Text();
      break;
    }
    taken.push_back(*c);
    ASSERT_LT(taken.size(), 5000u);
  }
  ASSERT_GE(taken.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(vim::events::DestroyCollector(background, **hog, taken.back()));
    taken.pop_back();
  }

  // Each host with its machine.
  auto view = vim::CreateContainerView(background, **session, (*session)->content().rootFolder,
                                       {"VirtualMachine"}, true);
  ASSERT_TRUE(view.ok()) << view.error().Text();
  auto vms = vim::RetrieveFromView(background, **session, *view, "VirtualMachine",
                                   {"name", "runtime.host"});
  ASSERT_TRUE(vms.ok()) << vms.error().Text();
  std::vector<vim::ManagedObjectReference> systems;
  std::vector<std::string> machines;  // of each host
  for (const vim::ObjectContent& o : vms->objects) {
    const vim::ManagedObjectReference host = vim::DecodeMoRef(o.Get("runtime.host"));
    if (std::find(systems.begin(), systems.end(), host) != systems.end()) continue;
    systems.push_back(host);
    machines.push_back(o.Get("name").text().get());
  }
  ASSERT_EQ(systems.size(), 8u);
  auto metrics = std::make_shared<HostSystemsByAddress>();
  std::vector<model::Host> hosts;
  for (std::size_t i = 0; i < systems.size(); ++i) {
    model::Host& h = hosts.emplace_back();
    h.Address = "10.0.0." + std::to_string(i + 1);
    h.UUID = "uuid-" + std::to_string(i + 1);
    metrics->systems[h.Address] = systems[i];
  }

  auto log = logger::testing::CaptureLog("generation-vcsim-test");
  Options o;
  o.metrics = metrics;
  o.log = log.log;
  o.newRelations = [] { return std::make_shared<testing::FakeRelations>(); };
  o.newGuest = [] { return std::make_shared<testing::FakeGuests>(); };
  o.follow = [](const runtime::Context& ctx, const vim::Session& s,
                const std::vector<FollowedHost>& followed, const FollowHandlers& handlers) {
    vim::events::TailOptions tail;
    tail.maxWaitSeconds = 1;
    StreamOptions stream;
    stream.eventTypes = ReportedEventTypes();
    return FollowSessionEvents(ctx, s, followed, handlers, tail, {}, stream);
  };
  o.afterChange = 10ms;
  o.afterCreate = 10ms;

  auto [ctx, cancel] = runtime::WithCancel(background);
  model::EventChangeQueue queue;
  std::mutex mu;
  std::set<std::string> changed;  // the hosts whose changes arrived
  std::thread sender([&, ctx = ctx] {
    while (auto change = queue.Recv(ctx)) {
      std::lock_guard lock(mu);
      changed.insert(change->Header.at("Lumora-Esxi-Host-Id"));
    }
  });
  runtime::WaitGroup tasks;
  {
    auto generation = std::make_shared<Generation>(std::make_shared<const Options>(o), ctx,
                                                   "tx-vcsim", queue, config::BrokerPath{}, &tasks);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      vim::types::HostSystem hs;
      hs.self = systems[i];
      generation->AddListener(nullptr, *session, hosts[i], hs);
    }
    generation->StartAll();
  }
  // The stream may still be starting when a machine is first switched:
  // each is switched until its host's change arrives.
  auto arrivedFor = [&](const std::string& uuid) {
    std::lock_guard lock(mu);
    return changed.count(uuid) != 0;
  };
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    bool arrived = false;
    for (int attempt = 0; attempt < 6 && !arrived; ++attempt) {
      ASSERT_TRUE(Toggle(*sim, machines[i])) << machines[i];
      arrived = testsupport::Eventually([&] { return arrivedFor(hosts[i].UUID); }, 3s, 50ms);
    }
    EXPECT_TRUE(arrived) << hosts[i].Address << "\n" << log.Text();
  }
  cancel();
  sender.join();
  tasks.Wait();
  EXPECT_FALSE(log.Has("Too many event collectors")) << log.Text();
  std::lock_guard lock(mu);
  EXPECT_EQ(changed.size(), hosts.size());
}

}  // namespace
}  // namespace vmwp::realtimeEvents
