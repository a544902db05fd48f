/*
 * Moves bytes over a socket under one absolute deadline: each pass polls for the time left, then
 * tries a non-blocking recv or send, and waits again if that was interrupted or would block.
 * Retries and partial writes therefore never extend the deadline. Read returns after one
 * successful recv, Write once everything is accepted.
 */
#include "agent/deadline_stream.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vmwp::agent {
namespace {

runtime::Error Errno(const char* op, int err) {
  return runtime::Error::New(std::string(op) + ": " + std::strerror(err));
}

// Empty when `fd` became ready for `events` before the deadline.
runtime::Error WaitReady(int fd, short events, DeadlineStream::Clock::time_point deadline,
                         const char* op) {
  for (;;) {
    // Rounds up, so 0.4 ms left polls for 1 ms instead of counting as expired.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - DeadlineStream::Clock::now());
    if (left.count() <= 0) return runtime::Error::New(std::string(op) + ": i/o timeout");
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    // Also taken on POLLERR or POLLHUP; the caller's recv or send then reports the condition.
    if (n > 0) return runtime::Error();
    if (n < 0 && errno != EINTR) return Errno(op, errno);
  }
}

}  // namespace

runtime::Result<size_t> DeadlineStream::Read(char* buf, size_t n) {
  if (!fd_.valid()) return runtime::Error::New("read: stream is closed");
  if (n == 0) return size_t{0};
  for (;;) {
    if (auto err = WaitReady(fd_.get(), POLLIN, deadline_, "read")) return err;
    ssize_t got = ::recv(fd_.get(), buf, n, MSG_DONTWAIT);
    // Zero here means the peer closed its side, since empty requests returned earlier.
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return Errno("read", errno);
  }
}

runtime::Error DeadlineStream::Write(std::string_view data) {
  if (!fd_.valid()) return runtime::Error::New("write: stream is closed");
  while (!data.empty()) {
    if (auto err = WaitReady(fd_.get(), POLLOUT, deadline_, "write")) return err;
    // MSG_DONTWAIT: readiness promises room for some bytes, not for all, and
    // a blocking send of the rest could outlive the deadline.
    ssize_t put = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Errno("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(put));
    // Counts partial progress too, so it stays accurate when a later pass fails.
    written_ += static_cast<size_t>(put);
  }
  return runtime::Error();
}

}  // namespace vmwp::agent
