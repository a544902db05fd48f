// The reconnection listener and its passes: failed health checks start
// passes that rebuild every managed host after a growing wait; the first
// good check stops them and resets the wait.
#include "hosts/service.h"
#include "runtime/task.h"
#include "util/backoff.h"

namespace vmwp::hosts {

using namespace std::chrono_literals;

void service::listenForReconnect(std::string txid) {
  log_->Debug(txid, "Host reconnection listener activated");
  for (;;) {
    std::optional<bool> failed = reconnect_.Recv(ctx_);
    if (!failed) return;
    if (*failed) {
      log_->Debug(txid, "Trigger to start reconnecting hosts");
      // Set before the pass starts, so the pass sees the state that
      // started it.
      reconnectStatus_.store(1);
      if (!passRunning_.exchange(true)) {
        runtime::Go([self = shared_from_this(), txid] { self->reconnectHosts(txid); });
      }
      continue;
    }
    log_->Debug(txid, "Trigger to stop reconnecting hosts");
    reconnectStatus_.store(0);
    attempts_.store(0);
    // The listener starts afresh after every stop; the same task carries on.
    log_->Debug(txid, "Host reconnection listener activated");
  }
}

void service::reconnectHosts(std::string txid) {
  for (;;) {
    log_->Debug(txid, "Trying to reconnect...");
    if (reconnectStatus_.load() == 0) {
      log_->Info(txid, "exit from reconnecting hosts");
      passRunning_.store(false);
      // A trigger that arrived while this pass was leaving found it still
      // running and started none: carry on for it.
      if (reconnectStatus_.load() == 1 && !passRunning_.exchange(true)) continue;
      return;
    }
    if (!sleep(waitForNextCheck(txid))) {
      passRunning_.store(false);
      return;
    }
    attempts_.fetch_add(1);
    {
      std::lock_guard rebuild(rebuildMu_);
      // The status queue stays open while the old heartbeats take their
      // stop (each may be in the middle of a check that is timing out, and
      // tells its verdict on the way out); the new generation replaces it.
      std::shared_ptr<const HostList> list = CurrentHosts();
      deleteHostFromManagedHostList(*list, txid);
      initHosts(*list, txid);
    }
    sendReload();
  }
}

std::chrono::nanoseconds service::waitForNextCheck(std::string_view txid) {
  const std::chrono::nanoseconds cap = cfg()->ReconnectMaxInterval.PositiveOr(600s);
  const std::chrono::nanoseconds wait = util::BackoffWait(attempts_.load(), cap);
  if (wait == cap) {
    log_->Debug(txid, "reset reconnect attempts");
    attempts_.store(0);
  }
  log_->Debug(txid, "reconnect after : %v", wait);
  return wait;
}

}  // namespace vmwp::hosts
