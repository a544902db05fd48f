// The real-time listeners of a generation on fakes: which events report
// what, in which order and under which broker paths; the host system read
// again for every change; the hand-over that gives up when the generation
// ends; the hosts of one session followed over one stream, each host's
// events reaching its own records only, one host's pause not holding up
// another; and the stream that is followed again, for all of its hosts,
// after failures until the generation ends, which also lets the session go.
#include "realtimeEvents/realtime_event.h"
#include "realtimeEvents/generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "fakes.h"
#include "hosts/metrics_fakes.h"
#include "json/time.h"
#include "logger/log_capture.h"
#include "runtime/select.h"
#include "runtime/task.h"
#include "support/eventually.h"
#include "support/unused_vsphere.h"
#include "vim/fault.h"

namespace vmwp::realtimeEvents {
namespace {

using namespace std::chrono_literals;
using hosts::testing::FakeVSphere;
using hosts::testing::System;
using testing::FakeGuests;
using testing::FakeRelations;
using testsupport::Eventually;

// Each event is another one, as a server logs them: a key and a time of
// its own, both growing.
vim::events::Event Ev(std::string type, std::string vm = "") {
  static std::atomic<int32_t> keys{0};
  vim::events::Event e;
  e.type = std::move(type);
  e.key = ++keys;
  e.createdTime = vim::types::Time(std::chrono::seconds(1800000000) + std::chrono::seconds(e.key));
  if (!vm.empty()) e.vm = vim::events::EntityArgument{vm, {"VirtualMachine", vm}};
  return e;
}

// A batch of events for the host at `host` in the stream's list.
struct Batch {
  std::size_t host = 0;
  std::vector<vim::events::Event> events;
};

class RealtimeEventTest : public ::testing::Test {
 protected:
  RealtimeEventTest() {
    host_ = Host("10.0.0.5", "5");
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

  static model::Host Host(std::string address, const std::string& n) {
    model::Host h;
    h.Address = std::move(address);
    h.UUID = "uuid-" + n;
    h.RegID = "reg-" + n;
    return h;
  }

  // Test waits; the stream hands on each batch the test sends.
  Options Opts() {
    Options o;
    o.metrics = vs_;
    o.log = log_.log;
    o.newRelations = [] { return std::make_shared<FakeRelations>(); };
    o.newGuest = [] { return std::make_shared<FakeGuests>(); };
    o.follow = [this](const runtime::Context& ctx, const vim::Session&,
                      const std::vector<FollowedHost>& hosts, const FollowHandlers& handlers) {
      {
        std::lock_guard lock(mu_);
        auto& entities = follows_.emplace_back();
        for (const FollowedHost& h : hosts) entities.push_back(h.entity);
      }
      for (;;) {
        std::optional<Batch> batch;
        runtime::Select()
            .Recv(batches_, [&](std::optional<Batch> b) { batch = std::move(b); })
            .Done(ctx, [] {})
            .Wait();
        if (!batch) return runtime::Error();
        handlers.events(batch->host, batch->events);
        ++handled_;
      }
    };
    o.afterCreate = 2ms;
    o.afterChange = 1ms;
    o.retryBase = 1ms;
    o.retryCap = 4ms;
    return o;
  }

  // A generation set up as the facade does: the hosts on one session, each
  // with its host system as read at start (no VMs yet).
  void Start(Options o, const std::vector<model::Host>& hosts) {
    Stop();
    std::tie(ctx_, cancel_) = runtime::WithCancel(runtime::Context::Background());
    auto g = std::make_shared<Generation>(std::make_shared<const Options>(std::move(o)), ctx_,
                                          "tx-1", queue_, broker_, &tasks_);
    session_ = vs_->NewClient(ctx_, host_).value();
    for (const model::Host& h : hosts) {
      const std::string n = h.UUID.substr(std::string("uuid-").size());
      g->AddListener(Sessions(), session_, h, System("host-" + n, {h.Address}));
    }
    g->StartAll();
  }
  void Start(Options o) { Start(std::move(o), {host_}); }

  // The sessions of the listeners' endpoint: the one the test opened, then
  // a new one from the fake for each one reported lost.
  vmware::ListenerSessions Sessions() {
    return [this](const runtime::Context& ctx,
                  const vim::Session*) -> runtime::Result<std::shared_ptr<vim::Session>> {
      ++renewals_;
      return vs_->NewClient(ctx, host_);
    };
  }
  void Stop() {
    if (cancel_) cancel_();
    tasks_.Wait();
  }

  // Hands `batch` to the listener of the stream's `host` and returns every
  // change handed over.
  std::vector<model::EventChangeData> Handle(std::vector<vim::events::Event> batch,
                                             std::size_t host = 0) {
    const int before = handled_;
    EXPECT_TRUE(batches_.Send(Batch{host, std::move(batch)}, ctx_));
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
  std::vector<std::vector<vim::ManagedObjectReference>> Follows() {
    std::lock_guard lock(mu_);
    return follows_;
  }

  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("realtime-event-test");
  std::shared_ptr<FakeVSphere> vs_ = std::make_shared<FakeVSphere>();
  model::Host host_;
  config::BrokerPath broker_;
  model::EventChangeQueue queue_;
  runtime::Chan<Batch> batches_;
  std::atomic<int> handled_{0};
  std::mutex mu_;
  std::vector<std::vector<vim::ManagedObjectReference>> follows_;  // the hosts of each attempt
  runtime::Context ctx_;
  runtime::CancelFunc cancel_;
  runtime::WaitGroup tasks_;
  std::shared_ptr<vim::Session> session_;
  std::atomic<int> renewals_{0};
};

// The machines of the guest records among `changes`, in order.
std::vector<std::string> GuestsOf(const std::vector<model::EventChangeData>& changes) {
  std::vector<std::string> vms;
  const std::regex moref(R"re("morefId":"([^"]+)")re");
  for (const auto& c : changes) {
    std::smatch m;
    if (c.BrokerPath == "/broker/inventory" && std::regex_search(c.Data.json, m, moref)) {
      vms.push_back(m[1].str());
    }
  }
  return vms;
}

// One attempt of a stream as a fake follow saw it.
struct Attempt {
  const vim::Session* session;
  std::optional<vim::types::Time> since;  // of the first host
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
  ASSERT_TRUE(batches_.Send(
      Batch{0, {Ev("VmPoweredOnEvent", "vm-1"), Ev("VmPoweredOffEvent", "vm-1")}}, ctx_));
  ASSERT_TRUE(Eventually([&] { return Calls().paths.size() == 1; }));
  cancel_();
  Stop();
  EXPECT_EQ(Calls().paths.size(), 1u) << "events after the end were handled";
}

TEST_F(RealtimeEventTest, AFailedStreamIsFollowedAgainForAllItsHostsUntilTheGenerationEnds) {
  const model::Host other = Host("10.0.0.6", "6");
  std::mutex mu;
  std::vector<std::vector<std::string>> attempts;  // the hosts of each
  Options o = Opts();
  o.follow = [&](const runtime::Context& ctx, const vim::Session&,
                 const std::vector<FollowedHost>& hosts, const FollowHandlers& handlers) {
    std::size_t n;
    {
      std::lock_guard lock(mu);
      auto& names = attempts.emplace_back();
      for (const auto& h : hosts) names.push_back(h.entity.value);
      n = attempts.size();
    }
    if (n <= 3) return runtime::Errorf("stream %d broke", n);
    handlers.events(1, {Ev("VmPoweredOnEvent", "vm-3")});
    ctx.Wait();
    return runtime::Error();
  };
  Start(o, {host_, other});
  std::weak_ptr<vim::Session> session = session_;
  session_.reset();
  auto got = Drain([&] {
    std::lock_guard lock(mu);
    return attempts.size() == 4;
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Header.at("Lumora-Esxi-Host-Id"), "uuid-6");
  EXPECT_NE(got[1].Data.json.find("\"morefId\":\"vm-3\""), std::string::npos);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(log_.Has("Error Capturing Event : stream " + std::to_string(i) + " broke"));
  }
  EXPECT_FALSE(log_.Has("Real time Event Context Canceled"));
  Stop();
  EXPECT_TRUE(log_.Has("Real time Event Context Canceled"));
  // Every attempt followed both hosts, each by the host system picked at
  // start.
  ASSERT_EQ(attempts.size(), 4u);
  for (const auto& hosts : attempts) {
    EXPECT_EQ(hosts, (std::vector<std::string>{"host-5", "host-6"}));
  }
  // The generation's end lets the session go.
  EXPECT_TRUE(session.expired());
}

TEST_F(RealtimeEventTest, HostsLeftOutOfAStreamAreTriedInOneOfTheirOwn) {
  const std::vector<model::Host> hosts = {host_, Host("10.0.0.6", "6"), Host("10.0.0.7", "7")};
  std::mutex mu;
  std::vector<std::vector<std::string>> attempts;  // the hosts of each
  Options o = Opts();
  o.follow = [&](const runtime::Context& ctx, const vim::Session&,
                 const std::vector<FollowedHost>& followed, const FollowHandlers& handlers) {
    std::size_t n;
    {
      std::lock_guard lock(mu);
      auto& names = attempts.emplace_back();
      for (const auto& h : followed) names.push_back(h.entity.value);
      n = attempts.size();
    }
    // The first attempt cannot make the second host's collector, and then
    // fails as a whole.
    if (n == 1) {
      handlers.failed({{1, runtime::Error::New("host-6 is gone")}});
      return runtime::Error::New("stream broke");
    }
    ctx.Wait();
    return runtime::Error();
  };
  Start(o, hosts);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return attempts.size() == 3;
  }));
  std::this_thread::sleep_for(50ms);
  Stop();
  EXPECT_TRUE(log_.Has("Error Capturing Event : host-6 is gone"));
  EXPECT_TRUE(log_.Has("Error Capturing Event : stream broke"));
  // The stream went on with the two others; the host left out is followed
  // alone, never twice.
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(attempts[0], (std::vector<std::string>{"host-5", "host-6", "host-7"}));
  std::vector<std::vector<std::string>> later(attempts.begin() + 1, attempts.end());
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<std::vector<std::string>>{{"host-5", "host-7"}, {"host-6"}}));
}

TEST_F(RealtimeEventTest, TheHostsOfASessionShareOneStreamAndGetOnlyTheirOwnChanges) {
  const std::vector<model::Host> hosts = {host_, Host("10.0.0.6", "6"), Host("10.0.0.7", "7")};
  vs_->endpoints["10.0.0.6"].systems =
      std::vector<vim::types::HostSystem>{System("host-6", {"10.0.0.6"})};
  vs_->endpoints["10.0.0.7"].systems =
      std::vector<vim::types::HostSystem>{System("host-7", {"10.0.0.7"})};
  Options o = Opts();
  o.workers = 2;
  // The tasks of earlier tests are gone, so that the generation's can be
  // counted.
  ASSERT_TRUE(runtime::WaitTasksFor(10s));
  Start(o, hosts);
  // One stream for the three hosts, and the workers: no task per host.
  ASSERT_TRUE(Eventually([&] { return Follows().size() == 1; }));
  EXPECT_EQ(runtime::RunningTasks(), 1u + o.workers);
  EXPECT_EQ(Follows()[0],
            (std::vector<vim::ManagedObjectReference>{
                {"HostSystem", "host-5"}, {"HostSystem", "host-6"}, {"HostSystem", "host-7"}}));
  for (std::size_t i : {1u, 2u, 0u}) {
    SCOPED_TRACE(hosts[i].Address);
    auto got = Handle({Ev("VmPoweredOnEvent", "vm-" + std::to_string(i))}, i);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& change : got) {
      EXPECT_EQ(change.Header, (protocol::HeaderMap{{"Lumora-Esxi-Host-Id", hosts[i].UUID},
                                                    {"Lumora-Ipaddress", hosts[i].Address},
                                                    {"Lumora-Regid", hosts[i].RegID}}));
    }
    // The host's own system, read again, and its own machine.
    EXPECT_NE(got[0].Data.json.find("\"system\":\"host-" + hosts[i].UUID.substr(5) + "\""),
              std::string::npos)
        << got[0].Data.json;
    EXPECT_NE(got[1].Data.json.find("\"morefId\":\"vm-" + std::to_string(i) + "\""),
              std::string::npos)
        << got[1].Data.json;
  }
  EXPECT_EQ(Follows().size(), 1u);
}

TEST_F(RealtimeEventTest, OneHostsPauseDoesNotHoldUpAnothersChanges) {
  const model::Host other = Host("10.0.0.6", "6");
  vs_->endpoints["10.0.0.6"].systems =
      std::vector<vim::types::HostSystem>{System("host-6", {"10.0.0.6"})};
  Options o = Opts();
  o.workers = 1;
  o.afterChange = std::chrono::hours(1);
  Start(o, {host_, other});
  // The first host's guest record waits out its pause; meanwhile the one
  // worker handles the second host's removal and the first host's next
  // change waits behind its pause.
  ASSERT_TRUE(batches_.Send(
      Batch{0, {Ev("VmPoweredOnEvent", "vm-1"), Ev("VmRemovedEvent", "vm-1")}}, ctx_));
  auto first = queue_.Recv(ctx_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(batches_.Send(Batch{1, {Ev("VmRemovedEvent", "vm-2")}}, ctx_));
  auto got = Drain([&] { return handled_ == 2; });
  EXPECT_EQ(first->Header.at("Lumora-Esxi-Host-Id"), "uuid-5");
  EXPECT_EQ(first->BrokerPath, "/broker/relations");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Header.at("Lumora-Esxi-Host-Id"), "uuid-6");
  EXPECT_EQ(got[0].BrokerPath, "/broker/relations");
}

TEST_F(RealtimeEventTest, ALostSessionIsFollowedOnOverANewOneWithoutLossOrRepeat) {
  const auto e1 = Ev("VmPoweredOnEvent", "vm-1"), e2 = Ev("VmPoweredOffEvent", "vm-2"),
             e3 = Ev("VmPoweredOnEvent", "vm-3"), e4 = Ev("VmRenamedEvent", "vm-4");
  std::mutex mu;
  std::vector<Attempt> attempts;
  runtime::Chan<bool> lose;
  Options o = Opts();
  o.follow = [&](const runtime::Context& ctx, const vim::Session& session,
                 const std::vector<FollowedHost>& hosts, const FollowHandlers& handlers) {
    std::size_t n;
    {
      std::lock_guard lock(mu);
      attempts.push_back({&session, hosts[0].since});
      n = attempts.size();
    }
    if (n == 1) {
      // The first stream reports two changes, then the server forgets the
      // session.
      handlers.following(0, nullptr, e1.createdTime - 1s);
      handlers.events(0, {e1, e2});
      if (!lose.Recv(ctx)) return runtime::Error();
      return vim::MakeFault("ServerFaultCode", std::string(vim::kNotAuthenticatedText),
                            "NotAuthenticated");
    }
    // The next one reads the history from before the position (what was
    // reported, and a change made meanwhile), then a new change comes
    // that the history had as well.
    handlers.following(0, &e3, e3.createdTime);
    handlers.events(0, {e1, e2, e3});
    handlers.events(0, {e3, e4});
    ctx.Wait();
    return runtime::Error();
  };
  Start(o);
  std::vector<model::EventChangeData> before;
  for (int i = 0; i < 4; ++i) {
    auto change = queue_.Recv(ctx_);
    ASSERT_TRUE(change);
    before.push_back(*change);
  }
  EXPECT_EQ(GuestsOf(before), (std::vector<std::string>{"vm-1", "vm-2"}));
  ASSERT_TRUE(lose.Send(true, ctx_));
  auto after = Drain([&] {
    std::lock_guard lock(mu);
    return attempts.size() == 2;
  });
  Stop();
  // Nothing lost, nothing twice, in the order of the events.
  EXPECT_EQ(GuestsOf(after), (std::vector<std::string>{"vm-3", "vm-4"}));
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_NE(attempts[1].session, attempts[0].session);
  EXPECT_EQ(renewals_, 1);
  EXPECT_FALSE(attempts[0].since);
  EXPECT_EQ(attempts[1].since, e2.createdTime);
  EXPECT_TRUE(log_.Has("Error Capturing Event : ServerFaultCode: " +
                       std::string(vim::kNotAuthenticatedText)))
      << log_.Text();
}

// HostSystems faults NotAuthenticated for the sessions it was told are lost.
class LosingVSphere final : public testsupport::UnusedVSphere {
 public:
  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context&, const vim::Session& session, const model::Host&,
      const std::vector<std::string>&) const override {
    std::lock_guard lock(mu);
    ++reads;
    if (lost.count(&session)) {
      return vim::MakeFault("ServerFaultCode", std::string(vim::kNotAuthenticatedText),
                            "NotAuthenticated");
    }
    return std::vector<vim::types::HostSystem>{System("host-5", {"10.0.0.5"})};
  }
  runtime::Result<std::shared_ptr<vim::Session>> NewClient(const runtime::Context&,
                                                           const model::Host&) const override {
    auto s = std::make_shared<vim::Session>(nullptr, "7.0");
    std::lock_guard lock(mu);
    sessions.push_back(s);
    return s;
  }
  mutable std::mutex mu;
  std::set<const vim::Session*> lost;
  mutable int reads = 0;
  mutable std::vector<std::shared_ptr<vim::Session>> sessions;
};

TEST_F(RealtimeEventTest, AChangeMetWithALostSessionIsReportedOverTheNextOne) {
  auto losing = std::make_shared<LosingVSphere>();
  const auto e1 = Ev("VmPoweredOnEvent", "vm-1");
  std::mutex mu;
  std::vector<Attempt> attempts;
  Options o = Opts();
  o.metrics = losing;
  o.follow = [&](const runtime::Context& ctx, const vim::Session& session,
                 const std::vector<FollowedHost>& hosts, const FollowHandlers& handlers) {
    std::size_t n;
    {
      std::lock_guard lock(mu);
      attempts.push_back({&session, hosts[0].since});
      n = attempts.size();
    }
    // The server forgot the first session, and the stream has not noticed:
    // the listener does, when it reads the host system for the change.
    if (n == 1) {
      {
        std::lock_guard lock(losing->mu);
        losing->lost.insert(&session);
      }
      handlers.following(0, nullptr, e1.createdTime - 1s);
      handlers.events(0, {e1});
    }
    ctx.Wait();
    return runtime::Error();
  };
  std::tie(ctx_, cancel_) = runtime::WithCancel(runtime::Context::Background());
  auto g = std::make_shared<Generation>(std::make_shared<const Options>(o), ctx_, "tx-1", queue_,
                                        broker_, &tasks_);
  vmware::ListenerSessions sessions = [&](const runtime::Context& ctx, const vim::Session*) {
    ++renewals_;
    return losing->NewClient(ctx, host_);
  };
  g->AddListener(sessions, sessions(ctx_, nullptr).value(), host_,
                 System("host-5", {host_.Address}));
  g->StartAll();
  g.reset();
  auto got = Drain([&] {
    std::lock_guard lock(mu);
    return attempts.size() == 2;
  });
  Stop();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_NE(attempts[1].session, attempts[0].session);
  EXPECT_EQ(renewals_, 2) << "the first session, and one more";
  // The change once, over the new session: relations and guest.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(GuestsOf(got), (std::vector<std::string>{"vm-1"}));
  EXPECT_EQ(losing->reads, 2);
  EXPECT_TRUE(log_.Has("DataNotRetrivedErr")) << log_.Text();
}

TEST_F(RealtimeEventTest, TheNextGenerationFollowsOnFromWhereTheLastOneLeftEachHost) {
  struct Case {
    const char* name;
    bool secondReported;                // the last generation reported its second change
    std::vector<std::string> reported;  // by the next generation
  };
  const Case cases[] = {
      {"every change was reported", true, {"vm-3"}},
      // The generation ended while the sender took no more changes.
      {"one change was not handed over", false, {"vm-2", "vm-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e1 = Ev("VmPoweredOnEvent", "vm-1"), e2 = Ev("VmPoweredOffEvent", "vm-2"),
               e3 = Ev("VmPoweredOnEvent", "vm-3");
    auto positions = std::make_shared<Positions>();
    std::mutex mu;
    std::vector<Attempt> attempts;
    const std::size_t reads = Calls().paths.size();
    Options o = Opts();
    o.positions = positions;
    o.follow = [&](const runtime::Context& ctx, const vim::Session& session,
                   const std::vector<FollowedHost>& hosts, const FollowHandlers& handlers) {
      std::size_t n;
      {
        std::lock_guard lock(mu);
        attempts.push_back({&session, hosts[0].since});
        n = attempts.size();
      }
      if (n == 1) {
        handlers.following(0, nullptr, e1.createdTime - 1s);
        handlers.events(0, {e1, e2});
      } else {
        // The history since the position, a change made between the two
        // generations among it.
        handlers.following(0, &e3, e3.createdTime);
        handlers.events(0, {e1, e2, e3});
      }
      ctx.Wait();
      return runtime::Error();
    };
    Start(o);
    // Both changes, or the first one's two records only.
    std::vector<model::EventChangeData> first;
    for (std::size_t i = 0; i < (c.secondReported ? 4u : 2u); ++i) {
      auto change = queue_.Recv(ctx_);
      ASSERT_TRUE(change);
      first.push_back(*change);
    }
    if (!c.secondReported) {
      // The listener waits to hand over the second change's relations.
      ASSERT_TRUE(Eventually([&] { return Calls().paths.size() >= reads + 2; }));
    }
    Stop();
    const std::vector<std::string> firstReported = c.secondReported
                                                       ? std::vector<std::string>{"vm-1", "vm-2"}
                                                       : std::vector<std::string>{"vm-1"};
    EXPECT_EQ(GuestsOf(first), firstReported);
    Start(o);
    auto next = Drain([&] {
      std::lock_guard lock(mu);
      return attempts.size() == 2;
    });
    Stop();
    EXPECT_EQ(GuestsOf(next), c.reported);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[1].since, c.secondReported ? e2.createdTime : e1.createdTime);
  }
}

}  // namespace
}  // namespace vmwp::realtimeEvents
