#include "broadcast/run_tally.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vmwp::broadcast {
namespace {

TEST(RunTallyTest, CountsOnlyItsOwnRunWhileItLives) {
  CountOutcome("run-a", Outcome::kSent);  // no tally yet: not counted anywhere
  RunCounts a;
  {
    RunTally tallyA("run-a");
    RunTally tallyB("run-b");
    const std::pair<const char*, Outcome> reports[] = {
        {"run-a", Outcome::kSent},    {"run-a", Outcome::kUnchanged}, {"run-b", Outcome::kRefused},
        {"run-a", Outcome::kRefused}, {"run-a", Outcome::kFailed},    {"run-a", Outcome::kSent},
        {"run-c", Outcome::kSent},
    };
    for (const auto& [tx, outcome] : reports) CountOutcome(tx, outcome);
    a = tallyA.Counts();
    EXPECT_EQ(tallyB.Counts(), (RunCounts{.refused = 1}));
  }
  EXPECT_EQ(a, (RunCounts{.sent = 2, .unchanged = 1, .refused = 1, .failed = 1}));
  EXPECT_EQ(a.records(), 5u);
  // A later run with the same identifier starts from nothing.
  CountOutcome("run-a", Outcome::kSent);
  RunTally again("run-a");
  EXPECT_EQ(again.Counts(), RunCounts{});
}

// Records of one run settle on several tasks at once.
TEST(RunTallyTest, CountsFromManyTasks) {
  RunTally tally("run-many");
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([] {
      for (int i = 0; i < 250; ++i) {
        CountOutcome("run-many", i % 2 ? Outcome::kSent : Outcome::kUnchanged);
        RunTally other("run-other-" + std::to_string(i));  // tallies come and go meanwhile
      }
    });
  }
  for (auto& t : tasks) t.join();
  EXPECT_EQ(tally.Counts(), (RunCounts{.sent = 500, .unchanged = 500}));
}

}  // namespace
}  // namespace vmwp::broadcast
