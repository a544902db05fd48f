#include "agent/idle_connections.h"

#include <errno.h>
#include <poll.h>

namespace vmwp::agent {
namespace {

// True when nothing waits to be read on `fd`: no data, no end of stream, no
// error. Does not wait.
bool Quiet(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

}  // namespace

void IdleConnections::TakeExpired(Clock::time_point now, std::deque<Entry>& out) {
  while (!idle_.empty() && now - idle_.front().since >= idle_limit_) {
    out.push_back(std::move(idle_.front()));
    idle_.pop_front();
  }
}

netutil::UniqueFd IdleConnections::Take() {
  // Closed when this call returns, after the lock is released.
  std::deque<Entry> dropped;
  std::lock_guard lock(mu_);
  TakeExpired(Clock::now(), dropped);
  while (!idle_.empty()) {
    Entry e = std::move(idle_.back());
    idle_.pop_back();
    if (Quiet(e.fd.get())) return std::move(e.fd);
    dropped.push_back(std::move(e));
  }
  return netutil::UniqueFd();
}

void IdleConnections::Put(netutil::UniqueFd fd) {
  std::deque<Entry> dropped;
  if (capacity_ == 0) return;
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  TakeExpired(now, dropped);
  if (idle_.size() >= capacity_) {
    dropped.push_back(std::move(idle_.front()));
    idle_.pop_front();
  }
  idle_.push_back({std::move(fd), now});
}

}  // namespace vmwp::agent
