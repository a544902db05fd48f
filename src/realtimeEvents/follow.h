// One attempt at following the event streams of a session's hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
  // An event of the shared stream that names no host followed (a host of
  // the endpoint that is not monitored, or none at all); may be null.
  std::function<void(const vim::events::Event&)> unclaimed;
  // A new page of the shared stream was full and newer than everything
  // handed on, so events may have fallen off it, and the history that would
  // have given them back could not be read (`err`); the page was handed on
  // as it was. Which hosts lost a change is not known. May be null.
  std::function<void(int32_t page, const runtime::Error& err)> missed;
};

// How an attempt follows the hosts of a session when there are several.
struct StreamOptions {
  // The event types the shared stream collects (empty: every type). The
  // server sends nothing else, and keeps nothing else in the stream's page.
  std::vector<std::string> eventTypes;
  // The shared collector's page: the most events, of every host together,
  // that one answer of the wait brings beyond the last one; the oldest of
  // a larger burst between two answers fall off it. Every change sends the
  // whole page, so it stays a modest size; a page that may have overflowed
  // has what fell off read back from the history (at most
  // `CatchUpOptions::mostShared` of it).
  int32_t sharedPage = 100;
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
// it over `session`, until `ctx` ends (no error) or the stream fails, and
// hands every batch of new events to the handler with its host's index in
// `hosts`. One host (a host watched directly, or the one host of its
// vCenter) gets an event history collector of its own with a page of one
// event. Several share one collector over the inventory's root folder
// (recursion "all") of the types in `stream`, whatever their number: each
// event goes to the host it names (every change of a machine names the
// machine's host), and one naming none of them to `unclaimed`. Hosts with
// a `since` first get the events of the history from then on (read once
// the tail follows, so that nothing falls between the two: a host's own
// history when it is the only one, else the inventory's, shared out by the
// host each event names). A new page of the shared collector that is full
// and newer than everything handed on may have overflowed: what fell off it
// is read from the inventory's history since the newest event handed on,
// and each host gets its events of both in key order.
//
// A lone host whose collector cannot be made (a host system the server no
// longer knows) fails the attempt; so does a shared collector that cannot
// be made. `failed` is for hosts left out while others are followed:
// never, with one collector per attempt.
//
// An attempt that ends while `ctx` goes on destroys its collector (a
// server keeps only a few per session, and the next attempt opens another
// in the same session); a failure to destroy it is the error of an attempt
// that had none. Once `ctx` has ended, the collector is left to end with
// the session.
runtime::Error FollowSessionEvents(const runtime::Context& ctx, const vim::Session& session,
                                   const std::vector<FollowedHost>& hosts,
                                   const FollowHandlers& handlers,
                                   const vim::events::TailOptions& tail = {},
                                   const CatchUpOptions& catchUp = {},
                                   const StreamOptions& stream = {});

}  // namespace vmwp::realtimeEvents
