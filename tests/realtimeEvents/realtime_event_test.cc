// One host's real-time listener on fakes: which events report what, in
// which order and under which broker paths; the host system read again for
// every change; the hand-over that gives up when the generation ends; and
// the stream that is followed again after failures until the generation
// ends, which also lets the listener's session go.
#include "realtimeEvents/realtime_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "hosts/metrics_fakes.h"
#include "json/time.h"
#include "logger/log_capture.h"
#include "runtime/select.h"
#include "support/eventually.h"

namespace vmwp::realtimeEvents {
namespace {

using namespace std::chrono_literals;
using hosts::testing::FakeVSphere;
using hosts::testing::System;
using testsupport::Eventually;

// Relations: the host system it was given and how many VMs it lists.
class FakeRelations final : public vmware::NonVirtualizationMetrics {
 public:
  model::Payload GetData(const std::string& tx) override {
    model::Payload p;
    p.json = "{\"tx\":\"" + tx + "\",\"system\":\"" + system_.self.value +
             "\",\"vms\":" + std::to_string(system_.vm ? system_.vm->size() : 0) + "}";
    return p;
  }
  void SetAttribute(const runtime::Context&, std::shared_ptr<vim::Session>, const model::Host&,
                    const vim::types::HostSystem& hs,
                    const model::PerformanceCounterConfig&) override {
    system_ = hs;
  }

 private:
  vim::types::HostSystem system_;
};

// A guest named after the machine it was asked for, on the host system given.
class FakeGuests final : public vmware::inventory::GuestService {
 public:
  resourceModel::virtualization::inventory::Guest GetGuest(
      const runtime::Context&, const std::string&, const vim::Session&,
      const vim::ManagedObjectReference& vm, const vim::types::HostSystem& host) const override {
    resourceModel::virtualization::inventory::Guest g;
    g.MorefId = vm.value;
    g.GuestName = "on-" + host.self.value;
    return g;
  }
  std::vector<resourceModel::virtualization::inventory::Guest> GetGuests(
      const runtime::Context&, const std::string&, const vim::Session&,
      const vim::types::HostSystem&) const override {
    return {};
  }
};

vim::events::Event Ev(std::string type, std::string vm = "") {
  vim::events::Event e;
  e.type = std::move(type);
  if (!vm.empty()) e.vm = vim::events::EntityArgument{vm, {"VirtualMachine", vm}};
  return e;
}

class RealtimeEventTest : public ::testing::Test {
 protected:
  RealtimeEventTest() {
    host_.Address = "10.0.0.5";
    host_.UUID = "uuid-5";
    host_.RegID = "reg-5";
    broker_.Relations = "/broker/relations";
    broker_.HostsInventory = "/broker/inventory";
    // The host's own system (two VMs) beside another host's.
    vim::types::HostSystem own = System("host-5", {"10.0.0.5"});
    own.vm = std::vector<vim::ManagedObjectReference>{{"VirtualMachine", "vm-1"},
                                                      {"VirtualMachine", "vm-2"}};
    vs_->endpoints[host_.Address].systems =
        std::vector<vim::types::HostSystem>{System("host-9", {"10.0.0.9"}), own};
  }
  ~RealtimeEventTest() override { Stop(); }

  // Test waits; the stream hands on each batch the test sends.
  Options Opts() {
    Options o;
    o.metrics = vs_;
    o.log = log_.log;
    o.newRelations = [] { return std::make_shared<FakeRelations>(); };
    o.newGuest = [] { return std::make_shared<FakeGuests>(); };
    o.follow = [this](const runtime::Context& ctx, const vim::Session&,
                      const vim::ManagedObjectReference&,
                      const vim::events::EventBatchHandler& handler) {
      for (;;) {
        std::optional<std::vector<vim::events::Event>> batch;
        runtime::Select()
            .Recv(batches_, [&](std::optional<std::vector<vim::events::Event>> b) { batch = b; })
            .Done(ctx, [] {})
            .Wait();
        if (!batch) return runtime::Error();
        handler(*batch);
        ++handled_;
      }
    };
    o.afterCreate = 2ms;
    o.afterChange = 1ms;
    o.retryBase = 1ms;
    o.retryCap = 4ms;
    return o;
  }

  // A listener set up as the facade does (its session, the host system read
  // at start: no VMs yet), running in a task of its own.
  void Start(Options o) {
    Stop();
    std::tie(ctx_, cancel_) = runtime::WithCancel(runtime::Context::Background());
    auto l = std::make_shared<realtimeEvent>(std::move(o));
    session_ = vs_->NewClient(ctx_, host_).value();
    l->SetAttribute(ctx_, session_, host_, System("host-5", {"10.0.0.5"}), queue_, broker_);
    task_ = std::thread([l] { l->StartRealTimeEventListenerForHost("tx-1"); });
  }
  void Stop() {
    if (cancel_) cancel_();
    if (task_.joinable()) task_.join();
  }

  // Hands `batch` to the listener and returns every change it handed over.
  std::vector<model::EventChangeData> Handle(std::vector<vim::events::Event> batch) {
    const int before = handled_;
    EXPECT_TRUE(batches_.Send(std::move(batch), ctx_));
    return Drain([&] { return handled_ > before; });
  }

  // Every change handed over until `done` holds and the queue stays quiet.
  std::vector<model::EventChangeData> Drain(const std::function<bool()>& done) {
    std::vector<model::EventChangeData> got;
    for (;;) {
      bool idle = false;
      runtime::Select()
          .Recv(queue_, [&](std::optional<model::EventChangeData> c) { got.push_back(*c); })
          .After(50ms, [&] { idle = true; })
          .Wait();
      if (idle && done()) return got;
    }
  }

  FakeVSphere::Calls Calls() const { return vs_->calls(); }

  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("realtime-event-test");
  std::shared_ptr<FakeVSphere> vs_ = std::make_shared<FakeVSphere>();
  model::Host host_;
  config::BrokerPath broker_;
  model::EventChangeQueue queue_;
  runtime::Chan<std::vector<vim::events::Event>> batches_;
  std::atomic<int> handled_{0};
  runtime::Context ctx_;
  runtime::CancelFunc cancel_;
  std::shared_ptr<vim::Session> session_;
  std::thread task_;
};

TEST_F(RealtimeEventTest, EachVmEventReportsRelationsThenItsGuest) {
  const std::string relations = R"({"tx":"tx-1","system":"host-5","vms":2})";
  auto guest = [](const std::string& vm) {
    return R"({"isVCenter":false,"createTimeUTC":"T","hostType":"ESXi","guests":[)"
           R"({"guestName":"on-host-5","dependentToolsInstalled":"","dependentToolsRunning":"",)"
           R"("morefId":")" +
           vm + R"("}]})";
  };
  struct Case {
    std::string type;
    bool guest;  // false: relations only
  };
  const Case cases[] = {
      {"VmCreatedEvent", true},      {"VmPoweredOnEvent", true},   {"VmPoweredOffEvent", true},
      {"VmSuspendedEvent", true},    {"VmResumingEvent", true},    {"VmRenamedEvent", true},
      {"VmReconfiguredEvent", true}, {"VmGuestRebootEvent", true}, {"VmMacChangedEvent", true},
      {"VmRemovedEvent", false},
  };
  Start(Opts());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto got = Handle({Ev(c.type, "vm-7")});
    ASSERT_EQ(got.size(), c.guest ? 2u : 1u);
    for (const auto& change : got) {
      EXPECT_EQ(change.Header, (protocol::HeaderMap{{"Lumora-Esxi-Host-Id", "uuid-5"},
                                                    {"Lumora-Ipaddress", "10.0.0.5"},
                                                    {"Lumora-Regid", "reg-5"}}));
      EXPECT_EQ(change.MetricsType, "");
      EXPECT_FALSE(change.ValidateCheckSum);
    }
    // The host system was read again (two VMs now) before the relations.
    EXPECT_EQ(got[0].BrokerPath, "/broker/relations");
    EXPECT_EQ(got[0].Data.json, relations);
    if (c.guest) {
      EXPECT_EQ(got[1].BrokerPath, "/broker/inventory");
      // The creation time is the moment of building, in UTC.
      const std::regex created(R"re("createTimeUTC":"(\d{4}-\d\d-\d\dT[0-9:.]+Z)")re");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(got[1].Data.json, m, created)) << got[1].Data.json;
      EXPECT_TRUE(json::ParseRFC3339(m[1].str()).ok());
      EXPECT_EQ(std::regex_replace(got[1].Data.json, created, R"("createTimeUTC":"T")"),
                guest("vm-7"));
    }
  }
  EXPECT_EQ(Calls().paths.back(), kHostSystemPaths);
}

TEST_F(RealtimeEventTest, OtherEventsAreIgnoredAndABatchIsHandledInOrder) {
  Start(Opts());
  auto got = Handle({Ev("VmMigratedEvent", "vm-1"), Ev("UserLoginSessionEvent"),
                     Ev("VmRemovedEvent", "vm-1"), Ev("VmPoweredOnEvent", "vm-2")});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].BrokerPath, "/broker/relations");
  EXPECT_EQ(got[1].BrokerPath, "/broker/relations");
  EXPECT_EQ(got[2].BrokerPath, "/broker/inventory");
  EXPECT_NE(got[2].Data.json.find("\"morefId\":\"vm-2\""), std::string::npos);
  EXPECT_TRUE(log_.Has("Event Ignored *types.VmMigratedEvent"));
  EXPECT_TRUE(log_.Has("Event Ignored *types.UserLoginSessionEvent"));
  // Ignored events read nothing.
  EXPECT_EQ(Calls().paths.size(), 2u);
}

TEST_F(RealtimeEventTest, AHostSystemThatCannotBeReadAgainKeepsTheOneReadBefore) {
  struct Case {
    const char* name;
    runtime::Result<std::vector<vim::types::HostSystem>> systems;
    const char* logged;  // nullptr: nothing logged
  };
  const Case cases[] = {
      {"read fails", runtime::Error::New("connection reset"),
       "Eroor in host system connection reset"},
      {"none is the host's",
       std::vector<vim::types::HostSystem>{System("host-8", {"10.0.0.8"}),
                                           System("host-9", {"10.0.0.9"})},
       nullptr},
      {"no host system at all", std::vector<vim::types::HostSystem>{}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vs_->endpoints[host_.Address].systems = c.systems;
    Start(Opts());
    auto got = Handle({Ev("VmRemovedEvent", "vm-1")});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data.json, R"({"tx":"tx-1","system":"host-5","vms":0})");
    if (c.logged != nullptr) {
      EXPECT_TRUE(log_.Has(c.logged)) << log_.Text();
    }
  }
}

TEST_F(RealtimeEventTest, AHandOverGivesUpWhenTheGenerationEnds) {
  Start(Opts());
  // Nobody takes the changes: the listener waits in its first hand-over.
  ASSERT_TRUE(
      batches_.Send({Ev("VmPoweredOnEvent", "vm-1"), Ev("VmPoweredOffEvent", "vm-1")}, ctx_));
  ASSERT_TRUE(Eventually([&] { return Calls().paths.size() == 1; }));
  EXPECT_EQ(handled_, 0);
  cancel_();
  ASSERT_TRUE(Eventually([&] { return handled_ == 1; }));
  Stop();
  EXPECT_EQ(Calls().paths.size(), 1u) << "events after the end were handled";
}

TEST_F(RealtimeEventTest, AFailedStreamIsFollowedAgainUntilTheGenerationEnds) {
  std::mutex mu;
  int attempts = 0;
  Options o = Opts();
  o.follow = [&](const runtime::Context& ctx, const vim::Session&,
                 const vim::ManagedObjectReference& host,
                 const vim::events::EventBatchHandler& handler) {
    int n;
    {
      std::lock_guard lock(mu);
      n = ++attempts;
    }
    EXPECT_EQ(host.value, "host-5");  // the host system picked at start, every time
    if (n <= 3) return runtime::Errorf("stream %d broke", n);
    handler({Ev("VmPoweredOnEvent", "vm-3")});
    ctx.Wait();
    return runtime::Error();
  };
  Start(o);
  std::weak_ptr<vim::Session> session = session_;
  session_.reset();
  auto got = Drain([&] {
    std::lock_guard lock(mu);
    return attempts == 4;
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[1].Data.json.find("\"morefId\":\"vm-3\""), std::string::npos);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(log_.Has("Error Capturing Event : stream " + std::to_string(i) + " broke"));
  }
  EXPECT_FALSE(log_.Has("Real time Event Context Canceled"));
  Stop();
  EXPECT_TRUE(log_.Has("Real time Event Context Canceled"));
  EXPECT_EQ(attempts, 4);
  // The facade let go of its share; the listener's end lets the session go.
  EXPECT_TRUE(session.expired());
}

}  // namespace
}  // namespace vmwp::realtimeEvents
