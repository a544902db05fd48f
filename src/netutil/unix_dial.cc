/*
 * Dials in a loop against one fixed deadline taken from the steady clock, so changes of the wall
 * clock do not matter. Each round makes a non-blocking connect; it ends in a connected socket, an
 * error, or a growing pause before the next round. The UniqueFd of a round closes its socket on
 * every way out except success.
 */
#include "netutil/unix_dial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace vmwp::netutil {
namespace {

using Clock = std::chrono::steady_clock;

runtime::Error DialError(std::string_view path, std::string_view cause) {
  return runtime::Error::New("dial unix " + std::string(path) + ": " + std::string(cause));
}

runtime::Error ConnectError(std::string_view path, int err) {
  return DialError(path, std::string("connect: ") + std::strerror(err));
}

}  // namespace

runtime::Result<UniqueFd> DialUnix(std::string_view path, std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, because the last byte must stay zero: addr starts zeroed and
  // memcpy adds no terminator.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return DialError(path, "invalid socket path length");
  }
  std::memcpy(addr.sun_path, path.data(), path.size());

  auto deadline = Clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    // A fresh socket for each round, so no state of a failed attempt carries over. Non-blocking
    // mode keeps connect from waiting past the deadline.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return DialError(path, std::string("socket: ") + std::strerror(errno));
    int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      // Not what Linux does for local sockets today, but allowed by POSIX.
      for (;;) {
        // Worked out again after each EINTR, so signals cannot stretch the limit. The cast drops
        // fractions: with 0.6 ms left the count is 0, a timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return DialError(path, "i/o timeout");
        pollfd p{fd.get(), POLLOUT, 0};
        // The cap keeps a very long timeout within the range of int.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ConnectError(path, errno);
        if (n == 0) return DialError(path, "i/o timeout");
        socklen_t len = sizeof err;
        // Writability only says that the connect has finished. SO_ERROR puts its outcome into err,
        // 0 for success, and the checks below treat it like a direct result.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        break;
      }
    }
    if (err == 0) {
      // Callers are promised a blocking descriptor, so the flag needed for dialling is taken off
      // again and the others are kept.
      int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return DialError(path, std::string("fcntl: ") + std::strerror(errno));
      }
      return fd;
    }
    // A full backlog answers EAGAIN on local sockets: the listener is alive
    // but busy, so waiting is worth it. Anything else will not heal soon.
    if (err != EAGAIN && err != EINTR) return ConnectError(path, err);
    // Gives up rather than sleep up to the deadline. With a 10 ms timeout the pauses are 1, 2 and
    // 4 ms; the next, 8 ms, would end at about 15 ms, so the call fails after about 7 ms.
    if (Clock::now() + pause >= deadline) return DialError(path, "i/o timeout");
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace vmwp::netutil
