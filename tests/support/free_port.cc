/*
 * Asks the kernel for a free loopback port by binding a socket to port 0, reads the number back
 * and closes the socket, so nothing holds the port afterwards.
 */
#include "support/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vmwp::testsupport {

runtime::Result<int> FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return runtime::Error::New(std::string("free port: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved first, as close may overwrite errno.
    int e = errno;
    ::close(fd);
    return runtime::Error::New(std::string("free port: ") + std::strerror(e));
  }
  ::close(fd);
  // getsockname gives the port in network byte order.
  return static_cast<int>(ntohs(addr.sin_port));
}

}  // namespace vmwp::testsupport
