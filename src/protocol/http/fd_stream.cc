#include "protocol/http/fd_stream.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace vmwp::protocol::http {
namespace {

using Clock = std::chrono::steady_clock;

runtime::Error Errno(const char* op, int err) {
  return runtime::Error::New(std::string(op) + ": " + std::strerror(err));
}

runtime::Error Timeout(const char* op) {
  return runtime::Error::New(std::string(op) + ": i/o timeout");
}

// Waits until `fd` is ready for `events` or the deadline passes. Returns an
// empty error when ready.
runtime::Error WaitReady(int fd, short events, Clock::time_point deadline, const char* op) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Timeout(op);
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (n > 0) return runtime::Error();
    if (n == 0) return Timeout(op);
    if (errno != EINTR) return Errno(op, errno);
  }
}

}  // namespace

FdStream::FdStream(int fd, StreamTimeouts timeouts) : fd_(fd), timeouts_(timeouts) {}

FdStream::~FdStream() {
  Close();
}

runtime::Error FdStream::Close() {
  if (fd_ < 0) return runtime::Error();
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? runtime::Error() : Errno("close", errno);
}

runtime::Result<size_t> FdStream::Read(char* buf, size_t n) {
  if (fd_ < 0) return runtime::Error::New("read: stream is closed");
  if (n == 0) return size_t{0};
  auto deadline = Clock::now() + timeouts_.read;
  for (;;) {
    if (auto err = WaitReady(fd_, POLLIN, deadline, "read")) return err;
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return Errno("read", errno);
  }
}

runtime::Error FdStream::Write(std::string_view data) {
  if (fd_ < 0) return runtime::Error::New("write: stream is closed");
  auto deadline = Clock::now() + timeouts_.write;
  bool is_socket = true;
  while (!data.empty()) {
    if (auto err = WaitReady(fd_, POLLOUT, deadline, "write")) return err;
    ssize_t put;
    if (is_socket) {
      // MSG_NOSIGNAL: a vanished peer must become an error value, not a
      // process-killing SIGPIPE. MSG_DONTWAIT: readiness only promises room
      // for some bytes, and a blocking send of the rest would outlive the
      // time-out.
      put = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0 && errno == ENOTSOCK) {
        is_socket = false;
        continue;
      }
    } else {
      // Readiness of a pipe promises room for PIPE_BUF bytes, no more.
      put = ::write(fd_, data.data(), std::min<size_t>(data.size(), PIPE_BUF));
    }
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Errno("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(put));
  }
  return runtime::Error();
}

}  // namespace vmwp::protocol::http
