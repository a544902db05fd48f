/*
 * Checks that the port FreePort returns lies in the valid range and can be bound on loopback
 * straight away.
 */
#include "support/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vmwp::testsupport {
namespace {

TEST(FreePortTest, PortCanBeBoundOnLoopback) {
  auto port = FreePort();
  ASSERT_TRUE(port.ok()) << port.error().Text();
  ASSERT_GT(*port, 0);
  ASSERT_LT(*port, 65536);

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(*port));
  // Works only because FreePort has closed its own socket by now.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

}  // namespace
}  // namespace vmwp::testsupport
