/*
 * Checks that a clock's UTC repeats the instant of its last Now, and that a new clock starts at
 * the present.
 */
#include "clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vmwp::clock {
namespace {

using namespace std::chrono_literals;

TEST(ClockTest, UTCReturnsTheInstantOfTheLastNow) {
  auto c = NewClock();
  const auto before = std::chrono::system_clock::now();
  const json::Time first = c->UTC();
  EXPECT_GE(first.Point(), before) << "a new clock's UTC is the present";
  EXPECT_LE(first.Point(), std::chrono::system_clock::now());

  // Gives the system clock time to advance, so equality cannot come from two quick reads.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(c->UTC(), first) << "UTC alone does not move";

  const json::Time now = c->Now();
  EXPECT_GT(now.Point(), first.Point());
  EXPECT_EQ(c->UTC(), now);
}

}  // namespace
}  // namespace vmwp::clock
