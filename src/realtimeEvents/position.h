// How far a host's listeners have got in the host's event stream, kept
// across the streams and generations that follow it.
//
// A stream that is opened again (a new session, a server that restarted, a
// host-list rebuild that started a new generation) first reads what
// happened since the position and hands on only what was not handled yet.
// An event is told by its key and its time together: keys grow within one
// server's life, but a server that restarts without its event history
// counts from 1 again, so a key alone would pass for an event handled
// before the restart. Times come from the server's clock, the same clock
// the history is filtered by.
//
// Thread-safe: the listener of one generation may still finish a change
// while the next generation's listener of the same host starts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "vim/events/event.h"
#include "vim/types/datetime.h"

namespace vmwp::realtimeEvents {

class Position {
 public:
  // The time of the newest event handled (or found when the host was
  // first followed); none before the host's first stream began.
  std::optional<vim::types::Time> Mark() const;

  // Whether `e` is behind the position: older than the mark, or at the
  // mark and handled.
  bool Behind(const vim::events::Event& e) const;

  // The host's stream began with `newest` as the newest event its
  // collector showed (none: the server's time was `now`): what came before
  // is not the listener's to report. Only the first start counts.
  void Begin(const vim::events::Event* newest, vim::types::Time now);

  // `e` was handled (reported, or ignored as no change of a machine).
  void Handled(const vim::events::Event& e);

 private:
  mutable std::mutex mu_;  // guards both
  std::optional<vim::types::Time> mark_;
  std::set<int32_t> keysAtMark_;  // the events handled at the mark's time
};

// The positions of every host followed, by host. Owned by whoever outlives
// the generations (the facade that starts them).
class Positions {
 public:
  // The position of `key`, made at the first call.
  std::shared_ptr<Position> Of(const std::string& key);

 private:
  std::mutex mu_;  // guards positions_
  std::map<std::string, std::shared_ptr<Position>> positions_;
};

}  // namespace vmwp::realtimeEvents
