#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <source_location>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/chan.h"
#include "support/eventually.h"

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

// A running task is known by the call that started it, oldest first, and
// is no longer listed once it returned; a call that outlived its patience is
// known by the call of ForEachPatient.
TEST(TaskTest, RunningTasksAreKnownByWhereTheyWereStarted) {
  ASSERT_EQ(RunningTasks(), 0u);
  Chan<Unit> release;
  const auto before = std::chrono::steady_clock::now();
  const std::uint_least32_t goLine = std::source_location::current().line() + 1;
  Go([release] { release.Recv(); });
  const std::uint_least32_t patientLine = std::source_location::current().line() + 1;
  ForEachPatient(1, 1, 1, 1ms, [release](std::size_t) { release.Recv(); });

  const std::vector<RunningTask> running = RunningTaskList();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].startedAt.line(), goLine);
  EXPECT_EQ(running[1].startedAt.line(), patientLine);
  for (const RunningTask& t : running) {
    EXPECT_TRUE(std::string_view(t.startedAt.file_name()).ends_with("runtime/task_test.cc"))
        << t.startedAt.file_name();
    EXPECT_GE(t.since, before);
  }
  EXPECT_LE(running[0].since, running[1].since);
  release.Close();
  WaitTasks();
  EXPECT_TRUE(RunningTaskList().empty());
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

// A call that outlives its patience holds up neither the calls after it
// nor the caller: it goes on in its own task and is counted as running.
TEST(TaskTest, ForEachPatientLeavesASlowCallRunning) {
  Chan<Unit> release;
  std::mutex mu;
  std::vector<std::size_t> returned;
  const std::size_t running = ForEachPatient(4, 1, 4, 200ms, [&, release](std::size_t i) {
    if (i == 0) release.Recv();
    std::lock_guard lock(mu);
    returned.push_back(i);
  });
  EXPECT_EQ(running, 1u);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(returned, (std::vector<std::size_t>{1, 2, 3}));
  }
  release.Close();
  WaitTasks();
  std::lock_guard lock(mu);
  EXPECT_EQ(returned.back(), 0u);
}

// With `most` calls running, the next waits for one of them to return,
// however long ago they outlived their patience.
TEST(TaskTest, ForEachPatientRunsAtMostMostCalls) {
  Chan<Unit> release;
  std::atomic<int> begun{0};
  std::atomic<std::size_t> running{99};
  Go([&, release] {
    running = ForEachPatient(3, 1, 2, 1ms, [&, release](std::size_t i) {
      ++begun;
      if (i < 2) release.Recv();
    });
  });
  ASSERT_TRUE(testsupport::Eventually([&] { return begun == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(begun.load(), 2) << "a third call began beside two running ones";
  EXPECT_EQ(running.load(), 99u) << "returned before every call had begun";
  release.Close();
  WaitTasks();
  EXPECT_EQ(begun.load(), 3);
  EXPECT_LE(running.load(), 2u);
}

// Counts the calls that take `d` each, and the most of them at once.
struct Overlap {
  std::atomic<int> now{0}, most{0}, calls{0};
  void Call(std::chrono::milliseconds d) {
    const int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
    std::this_thread::sleep_for(d);
    --now;
    ++calls;
  }
};

// Calls within their patience are waited for, at most `workers` at once.
TEST(TaskTest, ForEachPatientWaitsForCallsWithinTheirPatience) {
  Overlap o;
  const std::size_t running =
      ForEachPatient(6, 2, 2, std::chrono::nanoseconds::max(), [&](std::size_t) { o.Call(20ms); });
  EXPECT_EQ(running, 0u);
  EXPECT_EQ(o.calls.load(), 6);
  EXPECT_LE(o.most.load(), 2);
  EXPECT_EQ(ForEachPatient(0, 2, 2, 1ms, [](std::size_t) { ADD_FAILURE(); }), 0u);
  WaitTasks();
}

// Runs that share slots make no more calls at once between them than the
// slots have places, and give every place back.
TEST(TaskTest, ForEachPatientRunsSharingSlotsStayWithinThem) {
  auto slots = std::make_shared<Slots>(3);
  Overlap o;
  const auto call = [&](std::size_t) { o.Call(5ms); };
  WaitGroup runs;
  for (int r = 0; r < 4; ++r) {
    runs.Add();
    Go([&] {
      EXPECT_EQ(ForEachPatient(10, 4, 8, 10s, call, slots), 0u);
      runs.Done();
    });
  }
  runs.Wait();
  EXPECT_EQ(o.calls.load(), 40);
  EXPECT_LE(o.most.load(), 3) << "four runs of four workers each, three places";
  EXPECT_GT(o.most.load(), 1);
  EXPECT_EQ(slots->Free(), 3u);
  WaitTasks();
}

// A call that outlives its patience gives its place back while it runs on:
// a hung host holds up no other run for longer than that.
TEST(TaskTest, ForEachPatientCallPastItsPatienceGivesItsPlaceBack) {
  auto slots = std::make_shared<Slots>(1);
  Chan<Unit> release;
  std::atomic<bool> hung{false};
  std::atomic<std::size_t> left{99};
  Go([&, release] {
    left = ForEachPatient(
        1, 1, 2, 100ms,
        [&hung, release](std::size_t) {
          hung = true;
          release.Recv();
        },
        slots);
  });
  ASSERT_TRUE(testsupport::Eventually([&] { return hung.load(); }));
  std::atomic<int> calls{0};
  EXPECT_EQ(ForEachPatient(
                3, 1, 1, 10s, [&](std::size_t) { ++calls; }, slots),
            0u);
  EXPECT_EQ(calls.load(), 3);
  ASSERT_TRUE(testsupport::Eventually([&] { return left == 1u; }));
  release.Close();
  WaitTasks();
  EXPECT_EQ(slots->Free(), 1u) << "the hung call's place was given back once";
}

TEST(TaskDeathTest, WaitGroupBelowZeroAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WaitGroup wg;
  EXPECT_DEATH(wg.Done(), "");
}

}  // namespace
}  // namespace vmwp::runtime
