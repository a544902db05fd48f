// One attempt at following the event streams of a session's hosts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/events/event.h"
#include "vim/events/tail.h"
#include "vim/moref.h"
#include "vim/session.h"
#include "vim/types/datetime.h"

namespace vmwp::realtimeEvents {

// The hosts left out of an attempt (each by its index in the hosts
// followed), each with the reason: their collectors could not be made.
using LeftOut = std::vector<std::pair<std::size_t, runtime::Error>>;
using HostFailureHandler = std::function<void(const LeftOut&)>;

// A host to follow: its host system, and where its stream was left.
struct FollowedHost {
  vim::ManagedObjectReference entity;
  // The events from this time on are read from the history before the
  // attempt hands on new ones (an earlier stream followed the host up to
  // then); none: only what happens from now on.
  std::optional<vim::types::Time> since;
};

struct FollowHandlers {
  // A batch of one host's events, oldest first, with the host's index in
  // the hosts followed. The history is read from before `since`, so a
  // batch may repeat events handed on by an earlier attempt.
  vim::events::CollectorBatchHandler events;
  // The hosts left out, once, before the first wait.
  HostFailureHandler failed;
  // Once every host is followed, before any event is handed on: the newest
  // event each host's collector showed then (null: none) and the server's
  // time when the attempt began.
  std::function<void(std::size_t host, const vim::events::Event* newest, vim::types::Time now)>
      following;
};

// What an attempt reads of the history before it follows on.
struct CatchUpOptions {
  // Events read at most per host: a host whose stream was lost for long
  // gets this many of its changes since then (the oldest first, as a real
  // server reads its history), not a replay without end. Servers that keep
  // only their latest events (the simulator) show their newest this many.
  int most = 200;
  // Several hosts of a session read the inventory's history once, at most
  // `most` per host and this many in all (a server's largest page).
  int mostShared = 1000;
  // Events per ReadNextEvents call.
  int perRead = 100;
  // How far before `since` the history is read: an event of the same
  // instant may have been logged after the last one handled, and what was
  // handled is skipped by its key and time, not by this bound.
  std::chrono::seconds slack{1};
};

// Follows the events of every host system of `hosts` and everything below
// it over `session`: an event history collector per host with a page of
// one event, all of them tailed together with one wait. Hands every batch
// of new events to the handler with its host's index in `hosts`, until
// `ctx` ends (no error) or the stream fails. Hosts with a `since` first get
// the events of the history from then on (read once the tail follows, so
// that nothing falls between the two: a host's own history when it is the
// only one, else the inventory's, shared out by the host each event names).
//
// Hosts whose collectors cannot be made (host systems the server no longer
// knows) are reported to `failed`, once, before the first wait, and left
// out, so that they do not stop the others. When no collector can be made
// at all, the attempt fails with the first error instead.
//
// An attempt that ends while `ctx` goes on destroys its collectors (a
// server keeps only a few per session, and the next attempt opens others in
// the same session); a failure to destroy one is the error of an attempt
// that had none. Once `ctx` has ended, the collectors are left to end with
// the session.
runtime::Error FollowSessionEvents(const runtime::Context& ctx, const vim::Session& session,
                                   const std::vector<FollowedHost>& hosts,
                                   const FollowHandlers& handlers,
                                   const vim::events::TailOptions& tail = {},
                                   const CatchUpOptions& catchUp = {});

}  // namespace vmwp::realtimeEvents
