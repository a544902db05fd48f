#include "runtime/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace vmwp::runtime {
namespace {

using namespace std::chrono_literals;

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

bool Intercepted(int sig) {
  struct sigaction sa {};
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler != SIG_DFL;
}
bool BothIntercepted() {
  return Intercepted(SIGINT) && Intercepted(SIGTERM);
}
bool NeitherIntercepted() {
  return !Intercepted(SIGINT) && !Intercepted(SIGTERM);
}

// Runs first (gtest keeps declaration order): nothing has touched the
// signals yet. Each round subscribes afresh, so both signals are taken in
// turn.
TEST(SignalsTest, FirstStopSignalEndsEverySubscribedContext) {
  for (int sig : kStopSignals) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(NeitherIntercepted());
    auto [first, stop_first] = NotifyInterrupt();
    auto [second, stop_second] = NotifyInterrupt();
    EXPECT_TRUE(BothIntercepted());
    EXPECT_FALSE(first.Done());

    ASSERT_EQ(raise(sig), 0);
    ASSERT_TRUE(first.WaitFor(60s));
    ASSERT_TRUE(second.WaitFor(60s));
    EXPECT_TRUE(first.Err().Is(Canceled()));
    EXPECT_TRUE(second.DoneChan().Closed());
    // The subscription ended with the first signal: a second one, of either
    // kind, would kill.
    EXPECT_TRUE(NeitherIntercepted());
    stop_first();
    stop_second();
    EXPECT_TRUE(NeitherIntercepted());
  }
}

TEST(SignalsTest, CancelEndsContextAndLastCancelRestoresDefault) {
  auto [a, stop_a] = NotifyInterrupt();
  auto [b, stop_b] = NotifyInterrupt();
  stop_a();
  EXPECT_TRUE(a.Err().Is(Canceled()));
  EXPECT_FALSE(b.Done());
  EXPECT_TRUE(BothIntercepted());
  stop_b();
  stop_b();  // idempotent
  EXPECT_TRUE(b.Done());
  EXPECT_TRUE(NeitherIntercepted());
}

// Subscribes, takes one stop signal, then raises a second one that must kill.
void SignalTwice(int first, int second) {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  auto [ctx, stop] = NotifyInterrupt();
  raise(first);
  if (!ctx.WaitFor(60s)) std::_Exit(3);
  raise(second);
  std::_Exit(4);  // only reached when the second signal was swallowed
}

TEST(SignalsDeathTest, SecondStopSignalKillsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int first : kStopSignals) {
    for (int second : kStopSignals) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      EXPECT_EXIT(SignalTwice(first, second), testing::KilledBySignal(second), "");
    }
  }
}

// What derives from the process's context keeps its own limit until the
// process ends it, then ends with it.
TEST(SignalsTest, ProcessContextEndsWhatDerivesFromIt) {
  ASSERT_FALSE(ProcessContext().Done());
  auto [bounded, cancel] = WithTimeout(ProcessContext(), std::chrono::hours(1));
  EXPECT_FALSE(bounded.WaitFor(10ms));
  EndProcessContext();
  EXPECT_TRUE(ProcessContext().Done());
  EXPECT_TRUE(bounded.WaitFor(60s));
  EXPECT_TRUE(bounded.Err().Is(Canceled()));
  EndProcessContext();  // idempotent
  EXPECT_TRUE(ProcessContext().Done());
  cancel();
}

}  // namespace
}  // namespace vmwp::runtime
