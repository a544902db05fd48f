#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "runtime/chan.h"

namespace vmwp::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TaskTest, WaitTasksWaitsForEveryTask) {
  ASSERT_EQ(RunningTasks(), 0u);
  Chan<Unit> release;
  std::atomic<int> finished{0};
  for (int i = 0; i < 5; ++i) {
    Go([&, release] {
      release.Recv();
      ++finished;
    });
  }
  EXPECT_EQ(RunningTasks(), 5u);
  EXPECT_FALSE(WaitTasksFor(5ms));
  release.Close();
  WaitTasks();
  EXPECT_EQ(finished.load(), 5);
  EXPECT_EQ(RunningTasks(), 0u);
  EXPECT_TRUE(WaitTasksFor(0ns));
}

// What the end hook saw: the thread it ran on, and whether its task still
// counted as running.
thread_local bool tIsTask = false;
std::atomic<int> hookRuns{0};
std::atomic<int> hookOnTaskThread{0};
std::atomic<int> hookWhileCounted{0};
void RecordTaskEnd() {
  ++hookRuns;
  if (tIsTask) ++hookOnTaskThread;
  if (RunningTasks() > 0) ++hookWhileCounted;
}

TEST(TaskTest, EndHooksRunOnTheTaskThreadBeforeItCountsAsEnded) {
  AddTaskEndHook(&RecordTaskEnd);
  for (int i = 0; i < 3; ++i) {
    Go([] { tIsTask = true; });
  }
  WaitTasks();
  EXPECT_EQ(hookRuns.load(), 3);
  EXPECT_EQ(hookOnTaskThread.load(), 3);
  EXPECT_EQ(hookWhileCounted.load(), 3);
}

TEST(TaskTest, TasksStartingTasksAreCounted) {
  std::atomic<int> finished{0};
  Go([&] {
    Go([&] {
      std::this_thread::sleep_for(5ms);
      ++finished;
    });
    ++finished;
  });
  EXPECT_TRUE(WaitTasksFor(60s));
  EXPECT_EQ(finished.load(), 2);
}

TEST(TaskTest, WaitGroupWaitsForItsCount) {
  WaitGroup wg;
  wg.Wait();  // a zero count does not block

  Chan<Unit> release;
  std::atomic<int> finished{0};
  wg.Add(3);
  for (int i = 0; i < 3; ++i) {
    Go([&, release] {
      release.Recv();
      ++finished;
      wg.Done();
    });
  }
  std::atomic<bool> waited{false};
  Go([&] {
    wg.Wait();
    waited = true;
  });
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(waited.load());
  release.Close();
  WaitTasks();
  EXPECT_TRUE(waited.load());
  EXPECT_EQ(finished.load(), 3);
}

TEST(TaskDeathTest, WaitGroupBelowZeroAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WaitGroup wg;
  EXPECT_DEATH(wg.Done(), "");
}

}  // namespace
}  // namespace vmwp::runtime
