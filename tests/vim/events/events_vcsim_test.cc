// Event collectors and the tail against the simulator in vCenter mode. The
// simulator ignores time filters and keeps only its latest events, so the
// tests look for the events they cause themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/vcsim.h"
#include "vim/events/collector.h"
#include "vim/events/current_time.h"
#include "vim/events/tail.h"
#include "vim/property_collector.h"
#include "vim/view.h"
#include "vim/xml.h"

namespace vmwp::vim::events {
namespace {

using testsupport::Vcsim;

constexpr const char* kVm = "DC0_H0_VM0";

class EventsVcsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sim = Vcsim::Start({});
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    sim_ = std::move(sim).value();
    auto session = Session::Connect(ctx_, sim_->url(), TlsSettings{false, sim_->ca_file()});
    ASSERT_TRUE(session.ok()) << session.error().Text();
    session_ = *session;
    // The VM and the host it runs on.
    auto view = CreateContainerView(ctx_, *session_, session_->content().rootFolder,
                                    {"VirtualMachine"}, true);
    ASSERT_TRUE(view.ok()) << view.error().Text();
    auto vms = RetrieveFromView(ctx_, *session_, *view, "VirtualMachine", {"name", "runtime.host"});
    ASSERT_TRUE(vms.ok()) << vms.error().Text();
    for (const ObjectContent& o : vms->objects) {
      if (std::string_view(o.Get("name").text().get()) == kVm) {
        vm_ = o.obj;
        host_ = DecodeMoRef(o.Get("runtime.host"));
      }
    }
    ASSERT_FALSE(vm_.empty());
    ASSERT_FALSE(host_.empty());
  }

  void Power(const char* how) {
    auto run = sim_->Govc({"vm.power", how, kVm});
    ASSERT_TRUE(run.ok()) << run.error().Text();
    ASSERT_EQ(run->status.code, 0) << run->err;
  }

  const runtime::Context ctx_ = runtime::Context::Background();
  std::unique_ptr<Vcsim> sim_;
  std::shared_ptr<Session> session_;
  ManagedObjectReference vm_;
  ManagedObjectReference host_;
};

// The server's clock, which windows of events end at: the simulator runs
// on this machine, so it reads this machine's time.
TEST_F(EventsVcsimTest, CurrentTimeIsTheServersClock) {
  const auto before = std::chrono::system_clock::now();
  auto now = CurrentTime(ctx_, *session_);
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(now.ok()) << now.error().Text();
  EXPECT_GE(*now, before - std::chrono::seconds(5));
  EXPECT_LE(*now, after + std::chrono::seconds(5));
}

TEST_F(EventsVcsimTest, CollectorReadsPagesAfterRewind) {
  Power("-off");
  Power("-on");
  auto collector = CreateCollectorForEvents(ctx_, *session_, EntityFilter(vm_));
  ASSERT_TRUE(collector.ok()) << collector.error().Text();
  ASSERT_FALSE(RewindCollector(ctx_, *session_, *collector));
  std::vector<Event> all;
  for (;;) {
    auto page = ReadNextEvents(ctx_, *session_, *collector, 2);
    ASSERT_TRUE(page.ok()) << page.error().Text();
    ASSERT_LE(page->size(), 2u);
    if (page->empty()) break;
    all.insert(all.end(), page->begin(), page->end());
  }
  auto off = std::find_if(all.begin(), all.end(),
                          [](const Event& e) { return e.type == "VmPoweredOffEvent"; });
  auto on = std::find_if(all.begin(), all.end(),
                         [](const Event& e) { return e.type == "VmPoweredOnEvent"; });
  ASSERT_NE(off, all.end());
  ASSERT_NE(on, all.end());
  // The order is the server's: real ones give the oldest first after a
  // rewind, the simulator the newest.
  ASSERT_TRUE(on->vm);
  EXPECT_EQ(on->vm->ref, vm_);
  EXPECT_EQ(on->vm->name, kVm);
  EXPECT_NE(on->fullFormattedMessage.find(kVm), std::string::npos) << on->fullFormattedMessage;
  EXPECT_FALSE(DestroyCollector(ctx_, *session_, *collector));
  // A destroyed collector is gone on the server.
  EXPECT_FALSE(ReadNextEvents(ctx_, *session_, *collector, 1).ok());
}

TEST_F(EventsVcsimTest, TailHandsOnNewEventsUntilTheContextEnds) {
  auto collector = CreateCollectorForEvents(ctx_, *session_, EntityFilter(host_));
  ASSERT_TRUE(collector.ok()) << collector.error().Text();
  ASSERT_FALSE(SetCollectorPageSize(ctx_, *session_, *collector, 10));

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> seen;
  auto [tail_ctx, stop] = runtime::WithCancel(ctx_);
  runtime::Error tail_err = runtime::Error::New("tail still running");
  TailOptions options;
  options.maxWaitSeconds = 1;  // several empty waits pass during the test
  std::thread tail([&, tail_ctx = tail_ctx] {
    runtime::Error err = TailEvents(
        tail_ctx, *session_, *collector,
        [&](const std::vector<Event>& batch) {
          std::lock_guard lock(mu);
          seen.insert(seen.end(), batch.begin(), batch.end());
          cv.notify_all();
        },
        options);
    std::lock_guard lock(mu);
    tail_err = err;
  });
  // The page when the tail starts is not new, and the tail may still be
  // starting: the machine is switched off and on until both arrive.
  auto bothSeen = [&] {
    auto has = [&](const char* t) {
      return std::any_of(seen.begin(), seen.end(), [&](const Event& e) { return e.type == t; });
    };
    return has("VmPoweredOffEvent") && has("VmPoweredOnEvent");
  };
  bool both = false;
  for (int attempt = 0; attempt < 10 && !both; ++attempt) {
    Power("-off");
    Power("-on");
    std::unique_lock lock(mu);
    both = cv.wait_for(lock, std::chrono::seconds(4), bothSeen);
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(both) << "events seen: " << seen.size();
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].key, seen[i].key);
    for (const Event& e : seen) EXPECT_TRUE(e.vm && e.vm->ref == vm_) << e.type;
  }
  stop();
  tail.join();
  EXPECT_FALSE(tail_err) << tail_err.Text();
  // The tail's filter and property collector went with it: the session's
  // own property collector still answers, and the collector is still there.
  EXPECT_TRUE(ReadNextEvents(ctx_, *session_, *collector, 1).ok());
}

}  // namespace
}  // namespace vmwp::vim::events
