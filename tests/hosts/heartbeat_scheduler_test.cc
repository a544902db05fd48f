#include "hosts/heartbeat_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "hosts/beats.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;
using testing::Beats;
using testing::Eventually;
using testing::MakeHost;

std::string Address(int i) {
  return "10.0.1." + std::to_string(i);
}

// The reader of the reconnect queue that Beats keeps.
constexpr std::size_t kReaderTasks = 1;

// Fifty hosts with a 10 ms period: every one beats, on no more tasks than
// the timer and the bounded pool, and once they stopped the idle workers
// end, leaving the timer alone.
TEST(HeartbeatScheduler, ManyHeartbeatsRunOnTheTimerAndABoundedPool) {
  const HeartbeatScheduler::Limits limits{.workers = 4, .workerIdle = 50ms};
  Beats b(limits);
  constexpr int kHosts = 50;
  for (int i = 0; i < kHosts; ++i) b.Run(MakeHost("u" + std::to_string(i), Address(i)));
  std::size_t most = 0;
  const bool allBeat = Eventually([&] {
    most = std::max(most, runtime::RunningTasks());
    for (int i = 0; i < kHosts; ++i) {
      if (b.From(Address(i)) < 3) return false;
    }
    return true;
  });
  EXPECT_TRUE(allBeat);
  EXPECT_LE(most, kReaderTasks + 1 + limits.workers);
  EXPECT_GT(most, kReaderTasks) << "the heartbeats ran on no task of the scheduler";

  // Each takes its stop after its next check.
  runtime::WaitGroup stopped;
  for (Beats::One& one : b.beats) {
    stopped.Add();
    runtime::Go([&] {
      EXPECT_TRUE(one.stop.Send("stop", b.ctx));
      stopped.Done();
    });
  }
  stopped.Wait();
  ASSERT_TRUE(Eventually([&] {
    return std::all_of(b.beats.begin(), b.beats.end(),
                       [](const Beats::One& one) { return one.ended.load() == 1; });
  }));
  for (int i = 0; i < kHosts; ++i) {
    EXPECT_EQ(b.log.Count("Heartbeat Service for IP " + Address(i) + " stopped"), 1) << i;
  }
  EXPECT_TRUE(Eventually([&] { return runtime::RunningTasks() == kReaderTasks + 1; }))
      << runtime::RunningTasks() << " tasks: idle workers did not end";
  const int checks = b.fleet->Checks();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(b.fleet->Checks(), checks) << "a stopped heartbeat was checked";
}

// Hosts whose checks hang hold one worker each. While a worker is left, the
// healthy host's heartbeats go on as if nothing hung; when every worker
// hangs, they go on as soon as a hung check reaches its limit. (The pool
// grows after 100 ms here, to keep the test short; the hung checks' limit
// is longer than that, so they do hang side by side.)
TEST(HeartbeatScheduler, AHungHostDoesNotHoldUpTheOthers) {
  struct Case {
    const char* name;
    std::size_t workers;
    int hung;
    std::chrono::milliseconds limit;
    int wantBeats;
  };
  const Case cases[] = {
      {"one of two workers hangs", 2, 1, 60s, 10},
      {"three of four workers hang", 4, 3, 60s, 10},
      {"every worker hangs, to its limit", 2, 2, 1s, 3},
  };
  for (const Case& c : cases) {
    Beats b({.workers = c.workers, .growAfter = 100ms});
    for (int i = 0; i < c.hung; ++i) b.fleet->HangChecks(Address(i), c.limit);
    for (int i = 0; i < c.hung; ++i) b.Run(MakeHost("u" + std::to_string(i), Address(i)));
    const std::string healthy = "10.0.2.1";
    b.Run(MakeHost("healthy", healthy));
    ASSERT_TRUE(Eventually([&] { return b.fleet->Hanging() == c.hung; })) << c.name;
    const bool beat = Eventually([&] { return b.From(healthy) >= c.wantBeats; });
    const int hanging = b.fleet->Hanging();
    for (int i = 0; i < c.hung; ++i) b.fleet->ReleaseChecks(Address(i));
    EXPECT_TRUE(beat) << c.name << ": the healthy host's heartbeats waited";
    if (c.limit > 10s) {
      EXPECT_EQ(hanging, c.hung) << c.name << ": the hung checks returned";
    }
    // The hung hosts beat again once they answer.
    EXPECT_TRUE(Eventually([&] { return b.From(Address(0)) >= 1; })) << c.name;
  }
}

// The context's end ends every heartbeat at once, the one in a check once
// that check is over, and no task is left.
TEST(HeartbeatScheduler, TheContextsEndEndsEveryHeartbeat) {
  Beats b({.workers = 2});
  b.fleet->HangChecks(Address(0), 60s);
  for (int i = 0; i < 5; ++i) b.Run(MakeHost("u" + std::to_string(i), Address(i)));
  ASSERT_TRUE(Eventually([&] { return b.fleet->Hanging() == 1 && b.From(Address(4)) >= 3; }));
  b.end();
  EXPECT_TRUE(Eventually([&] {
    return std::all_of(b.beats.begin() + 1, b.beats.end(),
                       [](const Beats::One& one) { return one.ended.load() == 1; });
  })) << "heartbeats waiting for their next check did not end with the context";
  EXPECT_EQ(b.beats.front().ended.load(), 0) << "ended while its check still ran";
  b.fleet->ReleaseChecks(Address(0));
  EXPECT_TRUE(Eventually([&] { return b.beats.front().ended.load() == 1; }));
  EXPECT_TRUE(runtime::WaitTasksFor(10s));
  const int checks = b.fleet->Checks();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(b.fleet->Checks(), checks);

  // A heartbeat added once the context ended ends at once, unchecked.
  Beats::One& late = b.Run(MakeHost("late", "10.0.3.1"));
  EXPECT_EQ(late.ended.load(), 1);
  EXPECT_EQ(runtime::RunningTasks(), 0u);
}

}  // namespace
}  // namespace vmwp::hosts
