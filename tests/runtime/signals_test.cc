#include "runtime/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace vmwp::runtime {
namespace {

using namespace std::chrono_literals;

bool SigintIntercepted() {
  struct sigaction sa {};
  sigaction(SIGINT, nullptr, &sa);
  return sa.sa_handler != SIG_DFL;
}

// Runs first (gtest keeps declaration order): nothing has touched SIGINT yet.
TEST(SignalsTest, FirstInterruptEndsEverySubscribedContext) {
  ASSERT_FALSE(SigintIntercepted());
  auto [first, stop_first] = NotifyInterrupt();
  auto [second, stop_second] = NotifyInterrupt();
  EXPECT_TRUE(SigintIntercepted());
  EXPECT_FALSE(first.Done());

  ASSERT_EQ(raise(SIGINT), 0);
  ASSERT_TRUE(first.WaitFor(60s));
  ASSERT_TRUE(second.WaitFor(60s));
  EXPECT_TRUE(first.Err().Is(Canceled()));
  EXPECT_TRUE(second.DoneChan().Closed());
  // The subscription ended with the first interrupt: a second one would kill.
  EXPECT_FALSE(SigintIntercepted());
  stop_first();
  stop_second();
  EXPECT_FALSE(SigintIntercepted());
}

TEST(SignalsTest, CancelEndsContextAndLastCancelRestoresDefault) {
  auto [a, stop_a] = NotifyInterrupt();
  auto [b, stop_b] = NotifyInterrupt();
  stop_a();
  EXPECT_TRUE(a.Err().Is(Canceled()));
  EXPECT_FALSE(b.Done());
  EXPECT_TRUE(SigintIntercepted());
  stop_b();
  stop_b();  // idempotent
  EXPECT_TRUE(b.Done());
  EXPECT_FALSE(SigintIntercepted());
}

// Subscribes, takes one interrupt, then raises a second one that must kill.
void InterruptTwice() {
  signal(SIGINT, SIG_DFL);
  auto [ctx, stop] = NotifyInterrupt();
  raise(SIGINT);
  if (!ctx.WaitFor(60s)) std::_Exit(3);
  raise(SIGINT);
  std::_Exit(4);  // only reached when the second interrupt was swallowed
}

TEST(SignalsDeathTest, SecondInterruptKillsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(InterruptTwice(), testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace vmwp::runtime
