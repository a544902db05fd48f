#include "hosts/collection_engine.h"

#include <atomic>
#include <utility>

#include "runtime/duration.h"

namespace vmwp::hosts {

CollectionEngine::CollectionEngine(CollectionPolicy policy, runtime::Context stop,
                                   std::shared_ptr<logger::Log> log)
    : policy_(policy),
      stop_(std::move(stop)),
      log_(std::move(log)),
      busy_(std::make_shared<BusyHosts>(std::chrono::steady_clock::now, policy_)),
      versions_(std::make_shared<VersionCache>(std::chrono::steady_clock::now, policy_)),
      places_(std::make_shared<runtime::Slots>(policy_.hostsAtOnce)) {}

void CollectionEngine::logFailure(const KindRun& run, const model::Host& h,
                                  const runtime::Error& err) const {
  if (vmware::IsEndpointError(err)) {
    log_->Debug(run.tx, run.failed, h.Address, err);
  } else if (!stop_.Done()) {
    log_->Error(run.tx, "DataNotRetrivedErr", run.failed, h.Address, err);
  }
}

RunReport CollectionEngine::StreamHosts(const KindRun& run,
                                        std::function<runtime::Error(const model::Host&)> work) {
  struct Progress {
    std::atomic<bool> waiting{true};  // false once the run returned
    std::atomic<std::size_t> skipped{0};
  };
  auto progress = std::make_shared<Progress>();
  const std::size_t busy = runtime::ForEachPatient(
      run.hosts->size(), run.workers, run.workers + policy_.hostsLeftBehind, run.patience,
      [self = shared_from_this(), run, work = std::move(work), progress](std::size_t i) {
        const model::Host& h = (*run.hosts)[i];
        if (self->stop_.Done()) return;
        // A host list may name one address under two identities.
        const std::string host = h.UUID + '\n' + h.Address;
        if (std::optional<BusyHosts::Busy> busy = self->busy_->Begin(run.key, host)) {
          ++progress->skipped;
          const std::string since = runtime::FormatDuration(
              std::chrono::duration_cast<std::chrono::seconds>(busy->since));
          self->log_->Debug(run.tx,
                            "%s: host %s is still busy with an earlier run (for %s); skipped",
                            run.name, h.Address, since);
          if (busy->warn) {
            self->log_->Warn(run.tx,
                             "%s: host %s has been busy with one collection for %s; its runs "
                             "skip it until that ends",
                             run.name, h.Address, since);
          }
          return;
        }
        const auto began = std::chrono::steady_clock::now();
        runtime::Error err = work(h);
        self->busy_->End(run.key, host);
        // Nothing is reported once the process is stopping.
        if (self->stop_.Done()) return;
        if (err) self->logFailure(run, h, err);
        if (!progress->waiting) {
          self->log_->Info(
              run.tx, "%s: host %s was done %s after it began, after its run had ended", run.name,
              h.Address,
              runtime::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - began)));
        }
      },
      places_);
  progress->waiting = false;
  return {busy, progress->skipped};
}

}  // namespace vmwp::hosts
