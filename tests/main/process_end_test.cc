/*
 * Checks the text that describes a running task, then the end of the process itself in death
 * tests: each child starts one task, calls EndProcess with a status and a deadline, and is judged
 * by its exit status and standard error. A guard object turns a run of static destructors into a
 * different status.
 */
#include "main/process_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "logger/log_capture.h"
#include "logger/writer.h"

namespace vmwp::main {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ProcessEndTest, DescribeTasksNamesWhereEachBeganAndForHowLong) {
  const auto now = Clock::now();
  const auto here = std::source_location::current();
  // Passing `now` in makes the elapsed time exact: a start 1500 ms earlier must read 1.5s.
  const std::vector<std::string> lines = DescribeTasks({{here, now - 1500ms}}, now);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "task started at main/process_end_test.cc:" + std::to_string(here.line()) +
                          " (vmwp::main::{anonymous}::ProcessEndTest_"
                          "DescribeTasksNamesWhereEachBeganAndForHowLong_Test::TestBody), "
                          "running for 1.5s");
}

// Ends the process at once when it is destroyed at exit: the exit status
// tells whether static destructors ran.
struct ExitsWhenDestroyed {
  ~ExitsWhenDestroyed() { std::_Exit(9); }
};

std::shared_ptr<logger::Log> LogToStderr() {
  auto log = logger::testing::CaptureLog("process-end").log;
  // EXPECT_EXIT matches its pattern against the child's standard error, so the log has to go
  // there.
  log->SetWriter(logger::StderrWriter());
  return log;
}

void EndBesideATaskThatNeverEnds() {
  // Static, so that an ordinary exit would destroy it and replace status 7 with 9.
  static ExitsWhenDestroyed guard;
  auto log = LogToStderr();
  runtime::Go([] {
    for (;;) ::pause();
  });
  EndProcess(7, Clock::now() + 50ms, *log);
}

void EndOnceTheTasksHaveEnded() {
  static ExitsWhenDestroyed guard;
  auto log = LogToStderr();
  runtime::Go([] { std::this_thread::sleep_for(20ms); });
  // The deadline lies far beyond the 20 ms task, which therefore ends first.
  EndProcess(3, Clock::now() + 60s, *log);
}

TEST(ProcessEndDeathTest, ATaskLeftAtTheDeadlineIsNamedAndNoDestructorRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndBesideATaskThatNeverEnds(), testing::ExitedWithCode(7),
              "task started at main/process_end_test.cc:[0-9]+ "
              "\\(vmwp::main::\\{anonymous\\}::EndBesideATaskThatNeverEnds\\), running for "
              "[^:]*: still running after the stop(.|\n)*1 tasks still running after the stop; "
              "exiting with status 7");
}

TEST(ProcessEndDeathTest, TasksThatEndLetTheProcessEndWithItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndOnceTheTasksHaveEnded(), testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace vmwp::main
