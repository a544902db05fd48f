/*
 * Drives the broadcast loop with fake broadcasters and judges it by what they counted, by the
 * captured log and by the process-wide board of last runs. The Loop fixture starts
 * startBroadcaster on a task of its own, with one context for cancellation and one for reload. The
 * tests poll with Eventually until a fake, the log or the board shows the awaited state, and the
 * fixture's destructor cancels both contexts and waits for the task. Each loop here runs the kind
 * "services", so the tests share one board entry.
 */
#include "broadcast/loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "broadcast/last_runs.h"
#include "logger/log_capture.h"
#include "support/eventually.h"

namespace vmwp::broadcast {
namespace {

using logger::testing::CaptureLog;
using namespace std::chrono_literals;

constexpr const char* kStartTx = "7e0c3b1a-2d4f-4a6b-8c9d-0e1f2a3b4c5d";

// Counts runs, how many ran at once, and the identifiers they were given;
// each run takes `runTime` and returns `result`.
class CountingBroadcaster final : public Broadcaster {
 public:
  explicit CountingBroadcaster(std::chrono::milliseconds runTime = 0ms, runtime::Error result = {})
      : runTime_(runTime), result_(std::move(result)) {}
  RunResult Run(const std::string& tx, const runtime::Context&,
                const std::shared_ptr<agent::Client>&) override {
    const int now = ++running_;
    int seen = maxRunning_.load();
    // A failed exchange reloads `seen`, so the loop ends once this run's number is stored or
    // another run has stored one at least as high.
    while (now > seen && !maxRunning_.compare_exchange_weak(seen, now)) {
    }
    {
      // The identifier is stored before the sleep, and the lock is released first, so a test can
      // see through Runs() that a run is under way.
      std::lock_guard lock(mu_);
      if (runs_.empty()) firstRun_ = std::chrono::steady_clock::now();
      runs_.push_back(tx);
    }
    std::this_thread::sleep_for(runTime_);
    --running_;
    // Counted last: once finished() reports n, the identifiers of those n runs are already in
    // runs_.
    ++finished_;
    return {result_, {}};
  }
  std::vector<std::string> Runs() const {
    std::lock_guard lock(mu_);
    return runs_;
  }
  std::chrono::steady_clock::time_point FirstRun() const {
    std::lock_guard lock(mu_);
    return firstRun_;
  }
  int maxRunning() const { return maxRunning_; }
  int finished() const { return finished_; }

 private:
  std::chrono::milliseconds runTime_;
  runtime::Error result_;
  std::atomic<int> running_{0};
  std::atomic<int> maxRunning_{0};
  std::atomic<int> finished_{0};
  mutable std::mutex mu_;
  std::vector<std::string> runs_;
  std::chrono::steady_clock::time_point firstRun_;
};

TEST(LoopIntervalTest, TextToInterval) {
  struct Case {
    const char* text;
    std::chrono::nanoseconds want;
    bool warned;
  };
  // Text that is no duration, and empty text, give the 10 minute default silently. Zero and
  // negative durations give the same default with a warning. "1m30s" adds up to 90s.
  const Case cases[] = {
      {"30s", 30s, false}, {"1m30s", 90s, false}, {"250ms", 250ms, false}, {"abc", 10min, false},
      {"", 10min, false},  {"0s", 10min, true},   {"0", 10min, true},      {"-5s", 10min, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto log = CaptureLog("loop-interval");
    EXPECT_EQ(LoopInterval("sensors", c.text, kStartTx, log.log), c.want);
    EXPECT_EQ(log.Has("WARN"), c.warned) << log.Text();
    EXPECT_EQ(log.Has("sensorsBroadcaster: broadcast interval"), c.warned) << log.Text();
  }
}

// The task uses this object's contexts, wait-group and log through `this`, so the object must stay
// in place until the task has ended.
struct Loop {
  Loop(const std::string& name, std::shared_ptr<Broadcaster> b, std::string interval)
      : log(CaptureLog(name)) {
    std::tie(ctx, cancel) = runtime::WithCancel(runtime::Context::Background());
    std::tie(reloadCtx, reloadCancel) = runtime::WithCancel(runtime::Context::Background());
    // Added before the task starts, so that a test's wg.Wait() cannot return before the loop has
    // run.
    wg.Add();
    // Taken before the launch, so the time to the first run measured from here is never shorter
    // than the loop's own wait.
    started = std::chrono::steady_clock::now();
    runtime::Go([this, b, interval] {
      startBroadcaster(ctx, reloadCtx, "services", b, nullptr, interval, &wg, kStartTx, log.log);
    });
  }
  ~Loop() {
    // A test may have called one of these already, so both must bear a second call. The members
    // are destroyed only after WaitTasks() returns.
    cancel();
    reloadCancel();
    runtime::WaitTasks();
  }
  logger::testing::CapturedLog log;
  runtime::Context ctx, reloadCtx;
  runtime::CancelFunc cancel, reloadCancel;
  runtime::WaitGroup wg;
  std::chrono::steady_clock::time_point started;
};

TEST(LoopTest, FirstRunOneIntervalAfterStartAndRunsNeverOverlap) {
  // Runs of 60ms outlast the 40ms interval. A loop that started a run at every tick would start
  // one at 80ms while the first ran until 100ms, and maxRunning() would be 2.
  auto b = std::make_shared<CountingBroadcaster>(60ms);
  Loop loop("loop-runs", b, "40ms");
  ASSERT_TRUE(testsupport::Eventually([&] { return b->finished() >= 3; }));
  EXPECT_GE(b->FirstRun() - loop.started, 40ms);
  EXPECT_EQ(b->maxRunning(), 1);

  // Each run has an identifier of its own; the loop's lines keep the
  // start-up one.
  auto runs = b->Runs();
  std::set<std::string> distinct(runs.begin(), runs.end());
  EXPECT_EQ(distinct.size(), runs.size());
  EXPECT_EQ(distinct.count(kStartTx), 0u);
  EXPECT_TRUE(loop.log.Has("started broadcast loop for servicesBroadcaster with 40ms timeout"));
  EXPECT_TRUE(loop.log.Has("Genrating new transation ID " + runs[0] + " for services"));
  EXPECT_TRUE(loop.log.Has("servicesBroadcaster: message broadcast successful"));
  for (const auto& line : loop.log.out->Writes()) {
    if (line.find("servicesBroadcaster") != std::string::npos) {
      EXPECT_NE(line.find(kStartTx), std::string::npos) << line;
    }
  }
}

// Reports the fates of four records, two of them settled on another task,
// as a run's hosts settle theirs.
class ReportingBroadcaster final : public Broadcaster {
 public:
  RunResult Run(const std::string& tx, const runtime::Context&,
                const std::shared_ptr<agent::Client>&) override {
    RunCounter counts;
    counts.Add(Delivery::kAccepted);
    // Joined before Counts() is read, so the tally holds all four records: two accepted, one
    // unchanged and one refused.
    std::thread([&] {
      counts.Add(Delivery::kAccepted);
      counts.Add(Delivery::kUnchanged);
    }).join();
    counts.Add(Delivery::kRefused);
    {
      std::lock_guard lock(mu_);
      runs_.push_back(tx);
    }
    return {{}, counts.Counts()};
  }
  std::vector<std::string> Runs() const {
    std::lock_guard lock(mu_);
    return runs_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> runs_;
};

TEST(LoopTest, EachRunLogsOneLineOfItsCounts) {
  auto b = std::make_shared<ReportingBroadcaster>();
  Loop loop("loop-counts", b, "10ms");
  ASSERT_TRUE(testsupport::Eventually([&] { return b->Runs().size() >= 2; }));
  // Run() records its identifier before it returns, and the loop writes the line of counts
  // afterwards, so two recorded runs do not yet mean two lines.
  ASSERT_TRUE(testsupport::Eventually([&] {
    return loop.log.Count("kind services: 4 hosts, 2 sent, 1 unchanged, 1 refused, 0 failed in ") >=
           2;
  })) << loop.log.Text();
  // Under the run's own identifier, beside the loop's lines.
  const std::string first = b->Runs()[0];
  bool found = false;
  for (const auto& line : loop.log.out->Writes()) {
    if (line.find("kind services: ") == std::string::npos) continue;
    EXPECT_NE(line.find(" INFO "), std::string::npos) << line;
    // With no host busy or skipped the line ends right after the duration.
    EXPECT_NE(line.find(" ms\n"), std::string::npos) << line;
    found = found || line.find(first) != std::string::npos;
  }
  EXPECT_TRUE(found) << loop.log.Text();
  EXPECT_TRUE(loop.log.Has("servicesBroadcaster: message broadcast successful"));

  // The status route's board holds the kind's interval and its last run.
  const auto board = LastRuns::Process().Snapshot();
  // Fatal on failure, because at() below throws for a missing key.
  ASSERT_TRUE(board.contains("services"));
  const KindState& state = board.at("services");
  EXPECT_EQ(state.interval, 10ms);
  ASSERT_TRUE(state.last);
  EXPECT_EQ(state.last->counts, (RunCounts{.sent = 2, .unchanged = 1, .refused = 1}));
  EXPECT_EQ(state.last->error, "");
  // Equal times are allowed, since such a run can take less than a clock step.
  EXPECT_LE(state.last->start.Point(), state.last->end.Point());
}

// A run that left hosts still busy or skipped them says so at the end of
// its line, and the board holds their counts.
TEST(LoopTest, HostsLeftBusyOrSkippedEndTheLine) {
  class LeavingBroadcaster final : public Broadcaster {
   public:
    RunResult Run(const std::string&, const runtime::Context&,
                  const std::shared_ptr<agent::Client>&) override {
      ++runs;
      return {{}, RunCounts{.sent = 1, .busy = 1, .skipped = 2}};
    }
    std::atomic<int> runs{0};
  };
  auto b = std::make_shared<LeavingBroadcaster>();
  Loop loop("loop-left", b, "10ms");
  ASSERT_TRUE(testsupport::Eventually([&] {
    // The host total leaves out the busy one and the two skipped: with sent = 1, busy = 1 and
    // skipped = 2 the line says "1 hosts".
    return loop.log.Has("kind services: 1 hosts, 1 sent, 0 unchanged, 0 refused, 0 failed in ");
  })) << loop.log.Text();
  EXPECT_TRUE(loop.log.Has(" ms; 1 hosts still busy, 2 skipped while busy\n")) << loop.log.Text();
  // Another test may have left its own "services" entry on the board, so the wait is for these
  // exact counts and not just for an entry.
  ASSERT_TRUE(testsupport::Eventually([&] {
    const auto board = LastRuns::Process().Snapshot();
    return board.contains("services") && board.at("services").last &&
           board.at("services").last->counts == RunCounts{.sent = 1, .busy = 1, .skipped = 2};
  }));
}

TEST(LoopTest, FailedRunIsLoggedUnderTheKindAndTheLoopGoesOn) {
  auto b = std::make_shared<CountingBroadcaster>(
      0ms, runtime::Error::New("failed to get services information: no hosts"));
  Loop loop("loop-error", b, "10ms");
  // A second finished run shows that the loop outlived the first error. It also means that the
  // first run has been reported, as the runs follow one another.
  ASSERT_TRUE(testsupport::Eventually([&] { return b->finished() >= 2; }));
  EXPECT_TRUE(loop.log.Has(
      "services servicesBroadcaster: error - failed to get services information: no hosts"))
      << loop.log.Text();
  EXPECT_FALSE(loop.log.Has("message broadcast successful"));
  EXPECT_TRUE(loop.log.Has("kind services: 0 hosts, 0 sent, 0 unchanged, 0 refused, 0 failed in "))
      << loop.log.Text();
  const auto board = LastRuns::Process().Snapshot();
  ASSERT_TRUE(board.contains("services") && board.at("services").last);
  EXPECT_EQ(board.at("services").last->error, "failed to get services information: no hosts");
}

TEST(LoopTest, CancelDuringARunLetsItFinish) {
  // A run long enough that the cancel below always comes during it.
  auto b = std::make_shared<CountingBroadcaster>(2s);
  Loop loop("loop-cancel", b, "10ms");
  ASSERT_TRUE(testsupport::Eventually([&] { return !b->Runs().empty(); }));
  loop.cancel();
  // Returns only when the loop has marked its end. One finished run then shows that the run was
  // not abandoned, and one identifier that no other was started.
  loop.wg.Wait();
  EXPECT_EQ(b->finished(), 1);
  EXPECT_EQ(b->Runs().size(), 1u);
  EXPECT_TRUE(loop.log.Has("servicesBroadcaster: cancel signal received")) << loop.log.Text();
  EXPECT_FALSE(loop.log.Has("reload signal received"));
}

TEST(LoopTest, ReloadEndsTheWaitingLoop) {
  auto b = std::make_shared<CountingBroadcaster>();
  // With an hour to wait, no run can begin during the test, so the signal has to interrupt the
  // wait itself.
  Loop loop("loop-reload", b, "1h");
  loop.reloadCancel();
  loop.wg.Wait();
  EXPECT_TRUE(b->Runs().empty());
  // The wait-group is marked before the line is written.
  EXPECT_TRUE(testsupport::Eventually([&] {
    return loop.log.Has("services Broadcaster: reload signal received");
  })) << loop.log.Text();
  // The interval is logged as a parsed duration, not as the configured text: "1h" becomes
  // "1h0m0s".
  EXPECT_TRUE(loop.log.Has("with 1h0m0s timeout")) << loop.log.Text();
}

}  // namespace
}  // namespace vmwp::broadcast
