#include "realtimeEvents/stream_session.h"

#include <utility>

namespace vmwp::realtimeEvents {

StreamSession::StreamSession(vmware::ListenerSessions source, std::shared_ptr<vim::Session> session)
    : source_(std::move(source)), session_(std::move(session)) {}

std::shared_ptr<vim::Session> StreamSession::Current() const {
  std::lock_guard lock(mu_);
  return stale_ ? nullptr : session_;
}

void StreamSession::Stale(const vim::Session* session) {
  std::lock_guard lock(mu_);
  if (session == nullptr || session != session_.get() || stale_) return;
  stale_ = true;
  for (auto& [id, cancel] : attempts_) cancel();
}

runtime::Result<StreamSession::Attempt> StreamSession::Begin(const runtime::Context& ctx) {
  std::shared_ptr<vim::Session> lost;
  bool renew = false;
  {
    std::lock_guard lock(mu_);
    renew = stale_ || !session_;
    if (stale_) lost = session_;
  }
  if (renew) {
    // The source may log in: no lock is held meanwhile, so that listeners
    // reporting the same session stale do not wait for the login.
    if (!source_) return runtime::Error::New("no session source for the stream");
    runtime::Result<std::shared_ptr<vim::Session>> fresh = source_(ctx, lost.get());
    if (!fresh.ok()) return fresh.error();
    std::lock_guard lock(mu_);
    // Another stream of the same listeners may have renewed it meanwhile;
    // the source gave both the same session then.
    if (stale_ || !session_ || session_ == lost) {
      session_ = std::move(fresh).value();
      stale_ = false;
    }
  }
  std::lock_guard lock(mu_);
  if (stale_ || !session_) return runtime::Error::New("the stream's session was lost again");
  auto [attemptCtx, cancel] = runtime::WithCancel(ctx);
  Attempt a{attemptCtx, session_, ++nextAttempt_};
  attempts_.emplace(a.id, std::move(cancel));
  return a;
}

void StreamSession::End(const Attempt& attempt) {
  runtime::CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    auto it = attempts_.find(attempt.id);
    if (it == attempts_.end()) return;
    cancel = std::move(it->second);
    attempts_.erase(it);
  }
  // Frees what the attempt's context holds on its parent.
  cancel();
}

void StreamSession::Release() {
  std::lock_guard lock(mu_);
  session_.reset();
}

}  // namespace vmwp::realtimeEvents
