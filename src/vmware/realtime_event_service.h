// The real-time event listeners of one generation as the facade sets them
// up: one listener per host, following the event stream of the host's host
// system and handing the changes of its virtual machines to the
// generation's change queue.
//
// The listeners added on one session share one event stream (one
// collector and one wait on the server for all of them), and a few workers
// of the generation handle the changes of every host, each host's in the
// order of its events.
#pragma once

#include <functional>
#include <memory>

#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware {

// Where a stream of listeners gets its session: a live session of the
// listeners' endpoint for their slot (each generation's listeners keep a
// session of their own, apart from the one every other user shares). `stale`,
// when not null, is the session the stream had and lost (the server no
// longer knows it: it was ended, or the server restarted): it is not handed
// out again. Streams that report the same stale session get one new
// session between them. Thread-safe.
using ListenerSessions = std::function<runtime::Result<std::shared_ptr<vim::Session>>(
    const runtime::Context& ctx, const vim::Session* stale)>;

class RealTimeEventService {
 public:
  virtual ~RealTimeEventService() = default;

  // Adds the listener of `host`, whose host system (picked at start, the
  // subscription's entity for the listener's life) is `hostSystem`. The
  // generation holds a share of `session` (which `sessions` gave) until it
  // ends or the session is lost, when the stream asks `sessions` for
  // another and follows its hosts on from where they were; listeners added
  // with the same session are followed over one stream, with one event
  // collector whatever their number.
  virtual void AddListener(ListenerSessions sessions, std::shared_ptr<vim::Session> session,
                           const model::Host& host, const vim::types::HostSystem& hostSystem) = 0;

  // Starts following the listeners added on `session` and not followed yet,
  // as tasks of the generation that end with its context. Listeners added
  // on it afterwards get a stream of their own at the next start.
  virtual void Start(const vim::Session& session) = 0;
  // Start() for every session with listeners not followed yet.
  virtual void StartAll() = 0;
};

}  // namespace vmwp::vmware
