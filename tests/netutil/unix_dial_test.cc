/*
 * Drives DialUnix against listeners that testing::Listen binds inside a TempDir made afresh for
 * each test. One test completes a dial, sends a byte across and hands the accepted end to the peer
 * credential checks. The other two make the dial fail, through bad paths or a listener that
 * accepts nobody, and compare the exact error text, which reads "dial unix", the path, then the
 * cause.
 */
#include "netutil/unix_dial.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "netutil/peer_cred.h"
#include "netutil/socket_test_util.h"
#include "support/temp_dir.h"

namespace vmwp::netutil {
namespace {

using std::chrono::milliseconds;

TEST(DialUnixTest, ConnectsAndPeerCredentialsNameThisProcess) {
  testsupport::TempDir dir;
  std::string path = dir.Child("s");
  UniqueFd listener = testing::Listen(path, 4);
  ASSERT_TRUE(listener.valid());
  // The dial can finish before accept() runs, because the kernel completes a Unix stream connect
  // as soon as it is queued on the listener.
  auto conn = DialUnix(path, milliseconds(1000));
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
  ASSERT_TRUE(accepted.valid());
  ASSERT_EQ(::write(conn->get(), "x", 1), 1);
  char c = 0;
  ASSERT_EQ(::read(accepted.get(), &c, 1), 1);
  EXPECT_EQ(c, 'x');

  auto cred = GetPeerCredentials(accepted.get());
  ASSERT_TRUE(cred.ok()) << cred.error().Text();
  EXPECT_EQ(cred->pid, ::getpid());
  EXPECT_EQ(cred->uid, ::geteuid());
  // The result of CheckPeerUser converts to true when the peer is refused, so false here means
  // that the user matched.
  EXPECT_FALSE(CheckPeerUser(accepted.get(), ::geteuid()));
  // Root peers are trusted by design, so the refusal is only observable when
  // the test itself does not run as root.
  if (::geteuid() != 0) {
    EXPECT_TRUE(CheckPeerUser(accepted.get(), ::geteuid() + 1));
  }
}

TEST(DialUnixTest, FailuresReadLikeDialErrors) {
  testsupport::TempDir dir;
  std::string file = dir.Child("plain");
  std::ofstream(file) << "x";
  // The first two paths reach connect() and carry the system's reason. The last two, of 0 and 201
  // characters, are refused on length alone, since sun_path on Linux holds 108 bytes.
  struct Case {
    std::string path, want;
  } cases[] = {
      {dir.Child("missing"),
       "dial unix " + dir.Child("missing: connect: No such file or directory")},
      {file, "dial unix " + file + ": connect: Connection refused"},
      {"", "dial unix : invalid socket path length"},
      {"/" + std::string(200, 'a'),
       "dial unix /" + std::string(200, 'a') + ": invalid socket path length"},
  };
  for (const auto& c : cases) {
    auto got = DialUnix(c.path, milliseconds(200));
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST(DialUnixTest, FullBacklogTimesOut) {
  testsupport::TempDir dir;
  std::string path = dir.Child("busy");
  UniqueFd listener = testing::Listen(path, 0);
  ASSERT_TRUE(listener.valid());
  // Fill the backlog with connections nobody accepts.
  std::vector<UniqueFd> waiting;
  // The sockets are non-blocking, so once the queue is full connect() fails at once and ends the
  // loop instead of hanging the test; 64 is only an upper bound. Those that connected stay open in
  // `waiting` while DialUnix runs.
  for (int i = 0; i < 64; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
    waiting.push_back(std::move(fd));
  }
  auto got = DialUnix(path, milliseconds(150));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "dial unix " + path + ": i/o timeout");
}

}  // namespace
}  // namespace vmwp::netutil
