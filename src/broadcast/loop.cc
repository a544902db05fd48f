#include "broadcast/loop.h"

#include "broadcast/last_runs.h"
#include "config/duration_string.h"
#include "runtime/duration.h"
#include "runtime/select.h"
#include "runtime/sprintf.h"
#include "utils/transaction_id.h"

namespace vmwp::broadcast {

std::chrono::nanoseconds LoopInterval(const std::string& key, const std::string& intervalText,
                                      const std::string& transactionID,
                                      const std::shared_ptr<logger::Log>& log) {
  const std::chrono::nanoseconds fallback = kDefaultInterval;
  std::chrono::nanoseconds interval =
      config::DurationString(intervalText).DurationDefault(fallback);
  // Text that did not parse already holds the fallback here and passes without a warning; zero or
  // minus five minutes lands in this branch and becomes 10 minutes.
  if (interval <= std::chrono::nanoseconds::zero()) {
    log->Warn(transactionID,
              "%sBroadcaster: broadcast interval %s is not positive, using %s instead", key,
              intervalText, runtime::FormatDuration(fallback));
    interval = fallback;
  }
  return interval;
}

void startBroadcaster(const runtime::Context& ctx, const runtime::Context& reloadCtx,
                      const std::string& key, const std::shared_ptr<Broadcaster>& broadcaster,
                      const std::shared_ptr<agent::Client>& client, const std::string& intervalText,
                      runtime::WaitGroup* wg, const std::string& transactionID,
                      const std::shared_ptr<logger::Log>& log) {
  const std::chrono::nanoseconds interval = LoopInterval(key, intervalText, transactionID, log);
  log->Info(transactionID, "started broadcast loop for %sBroadcaster with %s timeout", key,
            runtime::FormatDuration(interval));
  LastRuns::Process().LoopStarted(key, interval);
  for (;;) {
    enum { kTimer, kReload, kCancel } event = kTimer;
    runtime::Select()
        .After(interval, [&] { event = kTimer; })
        .Done(reloadCtx, [&] { event = kReload; })
        .Done(ctx, [&] { event = kCancel; })
        .Wait();
    switch (event) {
      case kTimer: {
        const std::string runID = utils::GetTransactionID();
        log->Info(transactionID, "Genrating new transation ID %s for %s", runID, key);
        const auto started = std::chrono::steady_clock::now();
        const json::Time startTime = json::Time::Now();
        const RunResult result = broadcaster->Run(runID, ctx, client);
        const runtime::Error& err = result.error;
        const RunCounts& counts = result.counts;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        if (err) {
          log->Error(transactionID, key, "%sBroadcaster: error - %s", key, err);
        } else {
          log->Debug(transactionID, "%sBroadcaster: message broadcast successful", key);
        }
        // The hosts the run handed nothing over for, only when there are.
        const std::string left =
            counts.busy + counts.skipped == 0
                ? std::string()
                : runtime::Sprintf("; %d hosts still busy, %d skipped while busy", counts.busy,
                                   counts.skipped);
        // The run's own identifier, so that the line joins the run's others.
        log->Info(runID,
                  "kind %s: %d hosts, %d sent, %d unchanged, %d refused, %d failed in %d ms%s", key,
                  counts.records(), counts.sent, counts.unchanged, counts.refused, counts.failed,
                  took.count(), left);
        LastRuns::Process().RunEnded(
            key, {startTime, json::Time::Now(), took, counts, err ? err.Text() : std::string()});
        break;
      }
      case kReload:
        LastRuns::Process().LoopEnded(key);
        if (wg != nullptr) wg->Done();
        log->Info(transactionID, "%s Broadcaster: reload signal received", key);
        return;
      case kCancel:
        LastRuns::Process().LoopEnded(key);
        log->Info(transactionID, "%sBroadcaster: cancel signal received", key);
        if (wg != nullptr) wg->Done();
        return;
    }
  }
}

}  // namespace vmwp::broadcast
