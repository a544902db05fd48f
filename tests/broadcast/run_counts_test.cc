/*
 * Checks that each delivery outcome lands in its matching counter, both in a plain RunCounts
 * filled by one thread and in a RunCounter that four threads update together.
 */
#include "broadcast/run_counts.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vmwp::broadcast {
namespace {

TEST(RunCountsTest, EachOutcomeHasItsCount) {
  RunCounts c;
  for (Delivery d : {Delivery::kAccepted, Delivery::kAccepted, Delivery::kUnchanged,
                     Delivery::kRefused, Delivery::kFailed, Delivery::kFailed, Delivery::kFailed}) {
    c.Add(d);
  }
  EXPECT_EQ(c, (RunCounts{.sent = 2, .unchanged = 1, .refused = 1, .failed = 3}));
  EXPECT_EQ(c.records(), 7u);
}

// Records of one run settle on several tasks at once.
TEST(RunCountsTest, CountsFromManyTasks) {
  RunCounter counter;
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([&counter] {
      for (int i = 0; i < 250; ++i) {
        counter.Add(i % 2 ? Delivery::kAccepted : Delivery::kUnchanged);
        // This runs for i = 0, 50, 100, 150 and 200, five times per thread and 20 in all. Adding 1
        // and 2 each time gives busy 20 and skipped 40.
        if (i % 50 == 0) counter.HostsLeft(1, 2);
      }
    });
  }
  for (auto& t : tasks) t.join();
  EXPECT_EQ(counter.Counts(),
            (RunCounts{.sent = 500, .unchanged = 500, .busy = 20, .skipped = 40}));
}

}  // namespace
}  // namespace vmwp::broadcast
