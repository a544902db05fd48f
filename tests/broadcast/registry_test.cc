/*
 * Builds the broadcaster registry from fakes, starts its loops and checks which loops and which
 * real-time listener run, both after the start and after configuration changes. Parts holds the
 * fakes and the configuration, and Running holds the contexts and the reload queue. Start() takes
 * both and returns the LoopSet, whose Apply() takes a whole new configuration and returns one line
 * per change made. Parts, and whatever a listener captures, must be declared before Running: its
 * destructor waits for the tasks, which still use them.
 */
#include "broadcast/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "broadcast/fakes.h"
#include "broadcast/loop_set.h"
#include "hosts/kinds.h"
#include "logger/log_capture.h"
#include "registration/recording_agent_client.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"
#include "runtime/task.h"
#include "support/eventually.h"

namespace vmwp::broadcast {
namespace {

using logger::testing::CaptureLog;
using testing::FakeManager;
using testing::FakeMetrics;
using testing::RecordingDelivery;
using testsupport::Eventually;

constexpr const char* kStartTx = "vmware-plugin";

// The thirteen keys, written out: the table must hold exactly these.
const char* const kAllKeys[] = {"hostsInfo",
                                "vcenterInfo",
                                "performance",
                                "services",
                                "events",
                                "sensors",
                                "datastores",
                                "asset",
                                "systemstate",
                                "hostsInventory",
                                "relations",
                                "hostsPerformance",
                                "genericperformancecounterinfo"};
// Off unless named, without a warning.
const char* const kOptInKeys[] = {"vmPerformance"};

// Serves only as an object with an address of its own, by which Parts finds the facade built for
// it. The records come from the fake facade.
class NoCollector final : public vmware::NonVirtualizationMetrics {
 public:
  model::Payload GetData(const std::string&) override { return {}; }
  void SetAttribute(const runtime::Context&, std::shared_ptr<vim::Session>, const model::Host&,
                    const vim::types::HostSystem&,
                    const model::PerformanceCounterConfig&) override {}
};

class NoCounters final : public model::PerfCfgService {
 public:
  runtime::Result<model::PerformanceCounterConfig> GetPerformanceCounterConfig() const override {
    return model::PerformanceCounterConfig{};
  }
};

// Registry parts whose facades are fakes, one per collector (and one for the
// classic kinds), each answering one record.
struct Parts {
  explicit Parts(const std::string& name) : log(CaptureLog(name)) {
    auto cfg = std::make_shared<config::Config>();
    // Written out: each kind must send its own configuration field.
    config::BrokerPath& b = cfg->BrokerPath;
    // Each path is "/b/" followed by the kind's registry key, not the field's name, so a test can
    // work out the expected path from the key alone.
    b.Performance = "/b/performance";
    b.Service = "/b/services";
    b.Event = "/b/events";
    b.Sensor = "/b/sensors";
    b.Datastore = "/b/datastores";
    b.Asset = "/b/asset";
    b.Systemstate = "/b/systemstate";
    b.HostsInventory = "/b/hostsInventory";
    b.Relations = "/b/relations";
    b.HostsPerformance = "/b/hostsPerformance";
    b.GenericPerfBroker = "/b/genericperformancecounterinfo";
    b.VmPerformance = "/b/vmPerformance";
    cfg->EnableRealTimeEvent = false;
    // The same object goes into the registry parts below, so a test that edits p.cfg before
    // Start() changes what the loops are started with.
    this->cfg = cfg;

    // Only collected kinds have a collector. There are seven, which with the classic facade makes
    // the eight facades the first test expects.
    for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
      if (kind->family == hosts::KindFamily::kCollected) {
        c.collectors[kind->key] = std::make_shared<NoCollector>();
      }
    }
    c.cfg = cfg;
    c.perfCfgService = std::make_shared<NoCounters>();
    // Captures this object, so Parts must not be moved or copied while the factory is in use.
    c.newMetrics = [this](std::shared_ptr<vmware::NonVirtualizationMetrics> collector) {
      auto facade = std::make_shared<FakeMetrics>();
      model::Metrics m;
      m.Data.push_back(std::make_shared<resourceModel::serverMonitoring::vmware::HostData>());
      facade->classic = m;
      // One entry, so that a collected kind too has exactly one record to deliver per broadcast.
      facade->collected.resize(1);
      std::lock_guard lock(mu);
      // Keyed by the collector's address. The classic facade is built without a collector and is
      // therefore found under null.
      facades[collector.get()] = facade;
      return facade;
    };
    c.hostsInfoChecksum = store.handler;
    c.hostsInfoClock = clock::NewClock();
    c.vcenterManager = std::make_shared<testing::FakeVCenter>();
    // Returns at once. Tests that follow the listener's life replace it before Start() with one
    // that waits on its context.
    c.listener = [](const runtime::Context&, const std::string&, const config::BrokerPath&) {};
    c.log = log.log;
  }
  std::shared_ptr<FakeMetrics> FacadeOf(const vmware::NonVirtualizationMetrics* collector) {
    // at() throws if no facade was built for this collector, which fails the test instead of
    // adding an empty entry.
    std::lock_guard lock(mu);
    return facades.at(collector);
  }

  logger::testing::CapturedLog log;
  testing::Store store{"registry"};
  std::shared_ptr<config::Config> cfg;
  RegistryParts c;
  std::mutex mu;
  std::map<const vmware::NonVirtualizationMetrics*, std::shared_ptr<FakeMetrics>> facades;
  std::shared_ptr<RecordingDelivery> delivery = std::make_shared<RecordingDelivery>();
  std::shared_ptr<FakeManager> hm = std::make_shared<FakeManager>();
};

TEST(RegistryTest, EveryKindWithItsFacadeAndBrokerPath) {
  Parts p("registry-build");
  Registry r = BuildRegistry(p.c, p.delivery, p.hm);
  // Thirteen keys and one opt-in key make 14. The equal size, together with the presence of each
  // listed key, rules out any further entry.
  ASSERT_EQ(r.size(), std::size(kAllKeys) + std::size(kOptInKeys));
  for (const char* key : kAllKeys) EXPECT_EQ(r.count(key), 1u) << key;
  for (const char* key : kOptInKeys) EXPECT_EQ(r.count(key), 1u) << key;
  // The list the configuration check and the status route name the kinds by.
  ASSERT_EQ(hosts::Kinds().size(), r.size());
  for (const hosts::KindDescriptor* kind : hosts::Kinds())
    EXPECT_EQ(r.count(kind->key), 1u) << kind->key;
  ASSERT_EQ(p.facades.size(), 8u);  // the classic one and one per collector

  struct Case {
    const char* key;
    const vmware::NonVirtualizationMetrics* collector;  // null: the classic facade
  };
  std::vector<Case> cases;
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
    // A kind of neither family gets no case here, as it has no facade whose calls could be
    // counted.
    if (kind->family == hosts::KindFamily::kMonitoring) cases.push_back({kind->key, nullptr});
    if (kind->family == hosts::KindFamily::kCollected) {
      cases.push_back({kind->key, p.c.collectors.at(kind->key).get()});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto facade = p.FacadeOf(c.collector);
    // Several kinds share the classic facade, and all share one delivery, so each case compares
    // with the counts just before its own broadcast.
    const int before = facade->calls;
    const size_t delivered = p.delivery->Got().size();
    EXPECT_TRUE(r.at(c.key)->Broadcast("tx", runtime::Context::Background(), nullptr).ok());
    EXPECT_EQ(facade->calls, before + 1);
    auto got = p.delivery->Got();
    ASSERT_EQ(got.size(), delivered + 1);
    EXPECT_EQ(got.back().headers.at("Lumora-Plugin-Broker-Path"), std::string("/b/") + c.key);
    // Parts sets no data path, so this is the one in force when the configuration names none.
    EXPECT_EQ(got.back().dataPath, "/vmware/data");
  }
}

struct Running {
  Running() {
    std::tie(ctx, cancel) = runtime::WithCancel(runtime::Context::Background());
    std::tie(reloadCtx, reloadCancel) = runtime::WithCancel(runtime::Context::Background());
  }
  // Ends the loops and listeners through their contexts and then blocks until their tasks are
  // done. A task that ignored both contexts would hang the test here.
  ~Running() {
    cancel();
    reloadCancel();
    runtime::WaitTasks();
  }
  runtime::Context ctx, reloadCtx;
  runtime::CancelFunc cancel, reloadCancel;
  // Without a buffer, a send succeeds only when a reader takes the value. TrySend() thus tells
  // whether anything reads the queue.
  runtime::Chan<bool> reload{std::size_t{0}};
};

TEST(RegistryTest, OnlyKindsWithAnIntervalRunAndTheOthersAreNamedDisabled) {
  Parts p("registry-start");
  p.cfg->BroadcastInterval = {{"hostsInfo", "20ms"}};
  std::atomic<int> listeners{0};
  p.c.listener = [&](const runtime::Context&, const std::string&, const config::BrokerPath&) {
    ++listeners;
  };
  Running run;
  Start(run.ctx, nullptr, p.delivery, p.hm, run.reloadCtx, kStartTx, run.reload, p.c);
  // Two calls to the manager show that the hostsInfo loop repeats, not only that it started.
  ASSERT_TRUE(Eventually([&] { return p.hm->informationCalls >= 2; }));
  for (const char* key : kAllKeys) {
    const std::string warning =
        std::string(key) + "Broadcaster: undefined broadcast interval, broadcaster is disabled!";
    // The warning must be there for the twelve other keys and absent for hostsInfo, the one kind
    // with an interval.
    EXPECT_EQ(p.log.Has(warning), std::string(key) != "hostsInfo") << key;
  }
  for (const char* key : kOptInKeys) {
    EXPECT_FALSE(p.log.Has(std::string(key) + "Broadcaster: undefined broadcast interval")) << key;
    EXPECT_TRUE(p.log.Has(std::string(key) + "Broadcaster: no broadcast interval, the kind is off"))
        << key;
  }
  EXPECT_TRUE(p.log.Has("started broadcast loop for hostsInfoBroadcaster with 20ms timeout"));
  // No kind that works through a facade has run, neither a classic nor a collected one.
  for (const auto& [collector, facade] : p.facades) EXPECT_EQ(facade->calls, 0);

  // Real-time events off: no listener, and nothing reads the reload queue.
  EXPECT_EQ(listeners, 0);
  EXPECT_FALSE(run.reload.TrySend(true));
}

TEST(RegistryTest, EachReloadReplacesTheListenerGeneration) {
  Parts p("registry-reload");
  p.cfg->EnableRealTimeEvent = true;
  p.cfg->BrokerPath.Vmware = "/vmware-broker";
  std::mutex mu;
  std::vector<runtime::Context> generations;
  std::atomic<int> active{0};
  p.c.listener = [&](const runtime::Context& ctx, const std::string& tx,
                     const config::BrokerPath& broker) {
    EXPECT_EQ(tx, kStartTx);
    EXPECT_EQ(broker.Vmware, "/vmware-broker");
    {
      std::lock_guard lock(mu);
      generations.push_back(ctx);
    }
    ++active;
    // Keeps the generation alive until its context ends, so `active` counts those that have not
    // been ended yet.
    ctx.Wait();
    --active;
  };
  Running run;
  Start(run.ctx, nullptr, p.delivery, p.hm, run.reloadCtx, kStartTx, run.reload, p.c);
  // The value sent makes no difference: true and false each replace the generation. With the one
  // from the start that makes three, of which one stays active.
  ASSERT_TRUE(run.reload.Send(true, run.ctx));
  ASSERT_TRUE(run.reload.Send(false, run.ctx));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return generations.size() == 3 && active == 1;
  }));
  {
    // The listener tasks record their context when they run, which need not
    // be the order in which the generations were started.
    std::lock_guard lock(mu);
    int live = 0;
    for (const runtime::Context& g : generations) live += g.Done() ? 0 : 1;
    EXPECT_EQ(live, 1);
  }
  // The live generation is derived from the reload context.
  run.reloadCancel();
  ASSERT_TRUE(Eventually([&] { return active == 0; }));
}

std::shared_ptr<config::Config> WithIntervals(const config::Config& base,
                                              std::map<std::string, std::string> intervals) {
  // Works on a copy, as the base record may still be in use by running loops. The given map
  // replaces the old intervals entirely, so a kind left out of it counts as removed.
  auto cfg = std::make_shared<config::Config>(base);
  cfg->BroadcastInterval.clear();
  for (const auto& [key, text] : intervals) cfg->BroadcastInterval[key] = text;
  return cfg;
}

TEST(LoopSetTest, ChangedAddedAndRemovedIntervalsRestartStartAndStopTheirLoops) {
  Parts p("loopset-apply");
  // Hour-long intervals keep any broadcast from happening, so only the starting and stopping of
  // loops is under test.
  p.cfg->BroadcastInterval = {{"hostsInfo", "1h"}, {"asset", "1h"}};
  Running run;
  std::shared_ptr<LoopSet> loops =
      Start(run.ctx, nullptr, p.delivery, p.hm, run.reloadCtx, kStartTx, run.reload, p.c);
  EXPECT_EQ(loops->Running(), (std::vector<std::string>{"asset", "hostsInfo"}));

  struct Step {
    const char* name;
    std::map<std::string, std::string> intervals;
    std::function<void(config::Config&)> edit;  // other settings of the step
    std::vector<std::string> changes;
    std::vector<std::string> running;
  };
  // The steps build on one another: each is applied to the loops the step before left running. Its
  // intervals are the complete new set, not a difference.
  const Step steps[] = {
      {"same record", {{"hostsInfo", "1h"}, {"asset", "1h"}}, nullptr, {}, {"asset", "hostsInfo"}},
      {"one changed, one added",
       {{"hostsInfo", "2h"}, {"asset", "1h"}, {"relations", "1h"}},
       nullptr,
       {"hostsInfo: restarted with interval 2h", "relations: started with interval 1h"},
       {"asset", "hostsInfo", "relations"}},
      {"two removed",
       {{"relations", "1h"}},
       nullptr,
       {"hostsInfo: stopped (no broadcast interval)", "asset: stopped (no broadcast interval)"},
       {"relations"}},
      {"broker path of a running kind",
       {{"relations", "1h"}},
       [](config::Config& c) { c.BrokerPath.Relations = "/b/relations-2"; },
       {"relations: restarted with interval 1h"},
       {"relations"}},
      {"broker path of a kind that does not run",
       {{"relations", "1h"}},
       [](config::Config& c) {
         // Every step starts again from p.cfg, so the path changed in the step before has to be
         // repeated. Otherwise its return to the old value would restart relations.
         c.BrokerPath.Relations = "/b/relations-2";
         c.BrokerPath.Asset = "/b/asset-2";
       },
       {},
       {"relations"}},
      {"data path",
       {{"relations", "1h"}, {"hostsInfo", "1h"}},
       [](config::Config& c) {
         c.BrokerPath.Relations = "/b/relations-2";
         // The data path concerns every running loop: relations restarts although its interval and
         // broker path stay the same, while hostsInfo is simply new.
         c.AgentPath.Data = "/data-2";
       },
       {"hostsInfo: started with interval 1h", "relations: restarted with interval 1h"},
       {"hostsInfo", "relations"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto cfg = WithIntervals(*p.cfg, step.intervals);
    if (step.edit) step.edit(*cfg);
    // Both lists are compared in order. Running() is sorted by key, whereas the change lines
    // follow another order, with hostsInfo before asset.
    EXPECT_EQ(loops->Apply(cfg, "tx-reload"), step.changes);
    EXPECT_EQ(loops->Running(), step.running);
  }
  // The loops that were replaced or stopped ended through their contexts.
  for (const char* key : {"hostsInfo", "asset", "relations"}) {
    // Apply() does not promise that a stopped loop has already ended, so its last log line is
    // awaited.
    EXPECT_TRUE(Eventually([&] {
      return p.log.Has(std::string(key) + " Broadcaster: reload signal received");
    })) << key;
  }
  // A successor's loop starts once its predecessor has ended.
  EXPECT_TRUE(Eventually([&] {
    return p.log.Has("started broadcast loop for hostsInfoBroadcaster with 2h0m0s timeout");
  }));
  EXPECT_TRUE(p.log.Has("configuration reload: relations: started with interval 1h"));
}

// Holds the first record it is given until released, and notes how many
// records were being delivered at once.
class GateDelivery final : public BroadcasterSer {
 public:
  GateDelivery() {
    // Calling `release` opens the gate by ending this context. Since it derives from no test
    // context, cancelling the loops does not open it, and Running's destructor would wait on a
    // held delivery.
    std::tie(released, release) = runtime::WithCancel(runtime::Context::Background());
  }
  Delivery BroadcastToAgentCore(const std::string&, const std::string& dataPath,
                                const protocol::HeaderMap&, const model::Payload&, bool) override {
    const int now = ++inFlight;
    // Raises the maximum to this call's number unless a higher one is stored. A failed exchange
    // puts the current maximum into `seen` for the next check.
    for (int seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard lock(mu);
      paths.push_back(dataPath);
    }
    // Only the first call waits; later ones pass straight through. Its path is recorded before the
    // wait, so it is the first in `paths`.
    if (++calls == 1) released.Wait();
    --inFlight;
    return Delivery::kAccepted;
  }
  std::vector<std::string> Paths() {
    std::lock_guard lock(mu);
    return paths;
  }

  runtime::Context released;
  runtime::CancelFunc release;
  std::atomic<int> inFlight{0}, maxInFlight{0}, calls{0};
  std::mutex mu;
  std::vector<std::string> paths;
};

TEST(LoopSetTest, ALoopRestartedMidRunFinishesItAndItsSuccessorNeverOverlaps) {
  Parts p("loopset-midrun");
  p.cfg->BroadcastInterval = {{"performance", "1ms"}};
  auto gate = std::make_shared<GateDelivery>();
  Running run;
  std::shared_ptr<LoopSet> loops =
      Start(run.ctx, nullptr, gate, p.hm, run.reloadCtx, kStartTx, run.reload, p.c);
  // The count stays at 1 as long as the gate is shut, so this state cannot be missed between two
  // polls.
  ASSERT_TRUE(Eventually([&] { return gate->calls == 1; }));

  auto next = WithIntervals(*p.cfg, {{"performance", "2ms"}});
  // A different data path marks the deliveries of the new loop, which the last two checks use to
  // tell the loops apart.
  next->AgentPath.Data = "/data-2";
  // Must return while the old run is still held, because the gate is opened only further down. An
  // Apply() that waited for the old loop would never come back.
  EXPECT_EQ(loops->Apply(next, "tx-reload"),
            std::vector<std::string>{"performance: restarted with interval 2ms"});
  // The old run is still under way: its loop has not ended, and the new
  // loop waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The 50ms have room for more than twenty intervals of 2ms, so a successor that did not wait
  // would have delivered by now.
  EXPECT_EQ(gate->calls, 1);
  EXPECT_FALSE(p.log.Has("performance Broadcaster: reload signal received"));

  gate->release();
  ASSERT_TRUE(
      Eventually([&] { return p.log.Has("performance Broadcaster: reload signal received"); }));
  // Two deliveries beyond the held one, made after the old loop has ended, come from the
  // successor.
  ASSERT_TRUE(Eventually([&] { return gate->calls >= 3; }));
  EXPECT_EQ(gate->maxInFlight, 1);
  const auto paths = gate->Paths();
  EXPECT_EQ(paths.front(), "/vmware/data");
  EXPECT_EQ(paths.back(), "/data-2");
}

// Reloads side by side with running loops and a live listener.
TEST(LoopSetTest, ReloadsWhileLoopsRun) {
  Parts p("loopset-race");
  p.cfg->BroadcastInterval = {{"hostsInfo", "1ms"}, {"performance", "1ms"}};
  p.cfg->EnableRealTimeEvent = true;
  std::atomic<int> generations{0};
  p.c.listener = [&](const runtime::Context& ctx, const std::string&, const config::BrokerPath&) {
    ++generations;
    ctx.Wait();
  };
  std::atomic<bool> stop{false};  // outlives the tasks, which `run` waits for
  Running run;
  std::shared_ptr<LoopSet> loops =
      Start(run.ctx, nullptr, p.delivery, p.hm, run.reloadCtx, kStartTx, run.reload, p.c);
  // The hosts service's reload signals, whatever the switch says.
  runtime::Go([&] {
    while (!stop) run.reload.Send(true, run.ctx);
  });
  // Two threads apply conflicting records at once: this one names hostsInfo but not performance,
  // the other the reverse, so loops are started, stopped and restarted throughout. Events is named
  // by both.
  std::thread second([&] {
    for (int i = 0; i < 40; ++i) {
      auto cfg = WithIntervals(*p.cfg, {{"hostsInfo", i % 2 ? "1ms" : "2ms"}, {"events", "1ms"}});
      // Off when i is 0, 3, 6 and so on, otherwise on. The other thread keeps the switch on, so
      // the listener comes and goes as well.
      cfg->EnableRealTimeEvent = i % 3 != 0;
      loops->Apply(cfg, "tx-b");
    }
  });
  for (int i = 0; i < 40; ++i) {
    auto cfg = WithIntervals(*p.cfg, {{"performance", i % 2 ? "1ms" : "3ms"}, {"events", "1ms"}});
    loops->Apply(cfg, "tx-a");
  }
  // Joined before the last Apply(), or a late record of the second thread could undo it and the
  // running kinds would be unpredictable.
  second.join();
  // Last word: every kind of the first record again, the listener on.
  loops->Apply(p.cfg, "tx-last");
  EXPECT_EQ(loops->Running(), (std::vector<std::string>{"hostsInfo", "performance"}));
  // Counted anew after the last change: at least four further calls show that the loop still works
  // after all the restarts.
  const int before = p.hm->informationCalls;
  EXPECT_TRUE(Eventually([&] { return p.hm->informationCalls > before + 3; }));
  // Must be set before `run` is destroyed. Cancelling its context ends a waiting Send(), but only
  // this flag ends the loop around it.
  stop = true;
  EXPECT_GT(generations, 1);
}

TEST(LoopSetTest, TheRealTimeSwitchStartsAndStopsTheListener) {
  Parts p("loopset-switch");
  // `started` counts generations over the whole test, `active` those alive now. Together they tell
  // a replacement (2 and 1) from a second listener running beside the first (2 and 2).
  std::atomic<int> active{0}, started{0};
  p.c.listener = [&](const runtime::Context& ctx, const std::string&, const config::BrokerPath&) {
    ++started;
    ++active;
    ctx.Wait();
    --active;
  };
  Running run;
  std::shared_ptr<LoopSet> loops =
      Start(run.ctx, nullptr, p.delivery, p.hm, run.reloadCtx, kStartTx, run.reload, p.c);
  EXPECT_FALSE(run.reload.TrySend(true));  // off: nothing reads the queue yet

  // A copy, so that p.cfg keeps the switch off and can be applied again later to stop the
  // listener.
  auto on = std::make_shared<config::Config>(*p.cfg);
  on->EnableRealTimeEvent = true;
  EXPECT_EQ(loops->Apply(on, "tx"), std::vector<std::string>{"real-time events: listener started"});
  ASSERT_TRUE(Eventually([&] { return active == 1; }));
  ASSERT_TRUE(run.reload.Send(true, run.ctx));  // a rebuild replaces the generation
  ASSERT_TRUE(Eventually([&] { return started == 2 && active == 1; }));

  EXPECT_EQ(loops->Apply(p.cfg, "tx"),
            std::vector<std::string>{"real-time events: listener stopped"});
  ASSERT_TRUE(Eventually([&] { return active == 0; }));
  // Off again: the signals are still taken, and start nothing.
  ASSERT_TRUE(run.reload.Send(true, run.ctx));
  // Gives a listener started by mistake the time to show up in the count, since the absence of one
  // cannot be polled for.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(started, 2);

  auto moved = std::make_shared<config::Config>(*on);
  // Only this path differs from `on`, so the restart below is due to the path and not to the
  // switch.
  moved->BrokerPath.Vmware = "/vmware-2";
  EXPECT_EQ(loops->Apply(on, "tx"), std::vector<std::string>{"real-time events: listener started"});
  EXPECT_EQ(loops->Apply(moved, "tx"),
            std::vector<std::string>{"real-time events: listener restarted with new paths"});
  // Two generations from before, one from switching on again and one from the new path make four.
  // One active means that the replaced one has ended.
  ASSERT_TRUE(Eventually([&] { return started == 4 && active == 1; }));
}

}  // namespace
}  // namespace vmwp::broadcast
