// The sessions that clients keep for as long as their host is managed, one
// per endpoint and credentials.
//
// Every host that a vCenter manages has a client of its own (for its
// heartbeat, registration and mapping), and all of them reach the same
// server. Each holding a session of its own would cost the vCenter one
// session per host; they share one instead. A session is kept, logged in,
// for the clients that replace those of a rebuild or a reconnection, until
// the server no longer knows it; nothing here logs out (a session no client
// needs any more is left to expire on the server).
//
// A session the server no longer knows is reported with Expired(): its
// present holders keep it until they are replaced (the hosts service
// replaces a client on its expiry notice), and the next Acquire of its key
// logs in anew. A session reused after a pause is first asked whether the
// server still knows it, so that a rebuild after a server restart does not
// hand out a dead session.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"

namespace vmwp::vmware {

// The endpoint and credentials that make hosts share a session: the
// vCenter's address for a managed host, its own for a direct one.
std::string EndpointKey(const model::Host& host);

class StandingSessions {
 public:
  using Opener = std::function<runtime::Result<std::shared_ptr<vim::Session>>()>;
  // Whether the server still knows the session; an error counts as "no".
  using Checker = std::function<bool(const vim::Session&)>;

  // `reuseUnchecked`: how long after it was opened or last checked a
  // session is handed out again without asking the server.
  explicit StandingSessions(Checker check,
                            std::chrono::nanoseconds reuseUnchecked = std::chrono::seconds(10));

  // The live session of `key`, else a new one from `open`. Callers of one
  // key wait for each other, so that hosts asking at once log in once.
  runtime::Result<std::shared_ptr<vim::Session>> Acquire(const std::string& key,
                                                         const Opener& open);

  // The server no longer knows `session`: no later Acquire hands it out.
  void Expired(const vim::Session* session);

 private:
  struct Entry {
    std::mutex mu;                          // held while a session of this key is opened or checked
    std::shared_ptr<vim::Session> session;  // null: none, or expired
    std::chrono::steady_clock::time_point checked;
  };

  const Checker check_;
  const std::chrono::nanoseconds reuseUnchecked_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

// The process's standing sessions, checked with SessionIsActive.
StandingSessions& SharedStandingSessions();

}  // namespace vmwp::vmware
