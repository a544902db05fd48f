// The collection engine: the policy's bounds on a streamed run, the report
// it hands back, and the whole answer's order.
#include "hosts/collection_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "logger/log_capture.h"
#include "support/eventually.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const HostList> Hosts(int n) {
  auto hosts = std::make_shared<HostList>();
  for (int i = 1; i <= n; ++i) {
    model::Host h;
    h.Address = "10.0.0." + std::to_string(i);
    h.UUID = "uuid-" + h.Address;
    hosts->push_back(h);
  }
  return hosts;
}

KindRun OneRun(const char* key, std::shared_ptr<const HostList> hosts, std::size_t workers,
               std::chrono::nanoseconds patience) {
  return {"tx", key, key, "Unable to fetch %s,error : %v", std::move(hosts), workers, patience};
}

// Hosts that take longer than the patience are left behind, at most
// hostsLeftBehind of them; the next run of the kind skips them, another
// kind does not; the report says how many of each.
TEST(CollectionEngineTest, StreamedRunReportsHostsLeftBehindAndSkipped) {
  auto log = logger::testing::CaptureLog("engine-stream");
  const CollectionPolicy policy{.workers = 2, .patience = 200ms, .hostsLeftBehind = 2};
  auto engine = std::make_shared<CollectionEngine>(policy, runtime::Context::Background(), log.log);
  auto [held, release] = runtime::WithCancel(runtime::Context::Background());
  std::atomic<int> begun{0};
  std::atomic<int> maxAtOnce{0};
  std::atomic<int> atOnce{0};
  // Hosts 1 and 2 hang until released; the others are quick.
  auto work = [&, held = held](const model::Host& h) -> runtime::Error {
    ++begun;
    const int now = ++atOnce;
    for (int seen = maxAtOnce; now > seen && !maxAtOnce.compare_exchange_weak(seen, now);) {
    }
    if (h.Address == "10.0.0.1" || h.Address == "10.0.0.2") held.Wait();
    --atOnce;
    if (h.Address == "10.0.0.4") return runtime::Error::New("refused");
    return {};
  };
  EXPECT_EQ(
      engine->StreamHosts(OneRun("services", Hosts(5), policy.workers, policy.patience), work),
      (RunReport{.busy = 2}));
  EXPECT_EQ(begun, 5);
  EXPECT_LE(maxAtOnce, 4) << "two workers and two hosts left behind";
  EXPECT_TRUE(log.Has("DataNotRetrivedErr Unable to fetch 10.0.0.4,error : refused")) << log.Text();
  // The same kind skips the two busy hosts; another kind collects them.
  EXPECT_EQ(
      engine->StreamHosts(OneRun("services", Hosts(5), policy.workers, policy.patience), work),
      (RunReport{.skipped = 2}));
  EXPECT_EQ(begun, 8);
  EXPECT_EQ(engine->StreamHosts(OneRun("sensors", Hosts(2), policy.workers, policy.patience), work),
            (RunReport{.busy = 2}));
  release();
  ASSERT_TRUE(testsupport::Eventually([&] { return atOnce == 0; }));
  ASSERT_TRUE(runtime::WaitTasksFor(10s));
  EXPECT_TRUE(log.Has("services: host 10.0.0.1 was done")) << log.Text();
  // Once done, the hosts are collected again.
  EXPECT_EQ(
      engine->StreamHosts(OneRun("services", Hosts(2), policy.workers, policy.patience), work),
      (RunReport{}));
}

// The whole answer waits for every host and keeps the list's order,
// leaving out the hosts that failed; a stopped engine begins no host.
TEST(CollectionEngineTest, WholeAnswerKeepsTheOrderAndStopsBeginningHosts) {
  auto log = logger::testing::CaptureLog("engine-whole");
  auto engine = std::make_shared<CollectionEngine>(CollectionPolicy{},
                                                   runtime::Context::Background(), log.log);
  auto one = [](const model::Host& h) -> runtime::Result<std::string> {
    if (h.Address == "10.0.0.2") return runtime::Error::New("no session");
    if (h.Address == "10.0.0.1") std::this_thread::sleep_for(30ms);
    return h.Address;
  };
  EXPECT_EQ(engine->EachHost<std::string>(OneRun("asset", Hosts(4), 4, 1ms), one),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.4"}));
  EXPECT_TRUE(log.Has("DataNotRetrivedErr Unable to fetch 10.0.0.2,error : no session"));

  auto [stop, cancel] = runtime::WithCancel(runtime::Context::Background());
  auto stopped = std::make_shared<CollectionEngine>(CollectionPolicy{}, stop, log.log);
  cancel();
  int called = 0;
  EXPECT_TRUE(
      stopped
          ->EachHost<std::string>(OneRun("asset", Hosts(3), 1, 1ms),
                                  [&](const model::Host& h) -> runtime::Result<std::string> {
                                    ++called;
                                    return h.Address;
                                  })
          .empty());
  EXPECT_EQ(called, 0);
  EXPECT_EQ(stopped->StreamHosts(OneRun("asset", Hosts(3), 1, 10s),
                                 [&](const model::Host&) -> runtime::Error {
                                   ++called;
                                   return {};
                                 }),
            RunReport{});
  EXPECT_EQ(called, 0);
}

}  // namespace
}  // namespace vmwp::hosts
