// The session that one stream of listeners and its listeners use, and how
// a lost session is replaced.
//
// The stream follows its hosts in attempts, each on the session of the
// moment. Whoever meets an answer that says the server no longer knows the
// session (NotAuthenticated: the session was ended, or the server
// restarted) reports it stale: the attempts on it end at once, the
// listeners hold their changes until the next attempt has a new session
// from the source, and nobody uses the stale one again.
//
// Shared by a stream, the streams its left-out hosts moved to and all of
// their listeners. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"
#include "vmware/realtime_event_service.h"

namespace vmwp::realtimeEvents {

class StreamSession {
 public:
  StreamSession(vmware::ListenerSessions source, std::shared_ptr<vim::Session> session);

  // The session to use; null when it is stale or none could be opened.
  std::shared_ptr<vim::Session> Current() const;

  // `session` is no longer known to its server: the attempts on it end,
  // and the next Begin replaces it. A session replaced already is ignored.
  void Stale(const vim::Session* session);

  // One attempt: its context, which ends with the caller's or when its
  // session is reported stale, and its session.
  struct Attempt {
    runtime::Context ctx;
    std::shared_ptr<vim::Session> session;
    int id = 0;
  };
  // An attempt on the current session, opening a new one from the source
  // first when it is stale (or none is open). End() it when it is over.
  runtime::Result<Attempt> Begin(const runtime::Context& ctx);
  void End(const Attempt& attempt);

  // Lets go of the session (the generation ended).
  void Release();

 private:
  const vmware::ListenerSessions source_;
  mutable std::mutex mu_;  // guards the members below
  std::shared_ptr<vim::Session> session_;
  bool stale_ = false;
  int nextAttempt_ = 0;
  std::map<int, runtime::CancelFunc> attempts_;  // under way, by id
};

}  // namespace vmwp::realtimeEvents
