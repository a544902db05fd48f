#include "vmware/metrics_session.h"

#include <atomic>

#include "logger/registry.h"
#include "runtime/context.h"
#include "runtime/signals.h"

namespace vmwp::vmware {

namespace {

std::atomic<bool>& Exiting() {
  static std::atomic<bool> exiting{false};
  return exiting;
}

}  // namespace

void LeaveSessionsToExpire() {
  Exiting() = true;
}

std::shared_ptr<vim::Session> LogoutOnRelease(std::shared_ptr<vim::Session> session,
                                              std::chrono::milliseconds timeout) {
  vim::Session* raw = session.get();
  if (!raw) return session;
  return std::shared_ptr<vim::Session>(raw, [inner = std::move(session), timeout](vim::Session*) {
    if (Exiting()) return;
    auto [ctx, cancel] = runtime::WithTimeout(runtime::ProcessContext(), timeout);
    if (runtime::Error err = inner->Logout(ctx)) {
      logger::Get()->Debug(logger::kNoTxid, "logging out of %s failed: %v", inner->url(), err);
    }
    cancel();
  });
}

}  // namespace vmwp::vmware
