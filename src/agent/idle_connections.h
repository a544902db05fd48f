// The connections to the agent core that no message uses at the moment,
// kept so that the next message need not dial: a short stack with the most
// recently used on top, each kept for a limited time. Safe for concurrent
// use.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

#include "netutil/unique_fd.h"

namespace vmwp::agent {

class IdleConnections {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `capacity` connections (0 keeps none), each for at most
  // `idle_limit` after its last answer.
  IdleConnections(std::size_t capacity, std::chrono::milliseconds idle_limit)
      : capacity_(capacity), idle_limit_(idle_limit) {}

  // The most recently kept connection that is still open and quiet, or an
  // invalid descriptor when there is none. A connection with anything to
  // read, its end included, is closed instead: the peer closed it or sent
  // what nobody asked for, and neither can carry a message.
  netutil::UniqueFd Take();
  // Keeps `fd` for a later message; when all places are taken, the oldest
  // kept connection is closed to make room.
  void Put(netutil::UniqueFd fd);

 private:
  struct Entry {
    netutil::UniqueFd fd;
    Clock::time_point since;
  };
  // Moves the expired entries into `out`, to be closed outside the lock.
  void TakeExpired(Clock::time_point now, std::deque<Entry>& out);

  const std::size_t capacity_;
  const std::chrono::milliseconds idle_limit_;
  std::mutex mu_;
  std::deque<Entry> idle_;  // guarded by mu_, oldest first; owns the descriptors
};

}  // namespace vmwp::agent
