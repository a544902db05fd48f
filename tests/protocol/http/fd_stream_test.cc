/*
 * Exercises FdStream on real socket pairs: timeouts in both directions, a peer that has closed,
 * and a full request and answer through clientHTTP and responseDeserializeRaw. Each test passes
 * both descriptors to FdStream objects, which close them when they go out of scope.
 */
#include "protocol/http/fd_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "protocol/http/client_http.h"
#include "protocol/http/response_deserialize.h"

namespace vmwp::protocol::http {
namespace {

using std::chrono::milliseconds;

// Has no destructor on purpose of ownership: the FdStream built on each descriptor closes it. If
// socketpair fails, both stay -1, which the ASSERT_GE in each test catches.
struct Pair {
  int a = -1, b = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      a = fds[0];
      b = fds[1];
    }
  }
};

TEST(FdStreamTest, SilentPeerEndsReadWithTimeout) {
  Pair p;
  ASSERT_GE(p.a, 0);
  FdStream near(p.a, {.read = milliseconds(50), .write = milliseconds(50)});
  // Keeps the other end open; if it were closed, the read would see end of stream instead of a
  // timeout.
  FdStream far(p.b, {});
  char buf[8];
  auto got = near.Read(buf, sizeof buf);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "read: i/o timeout");
}

TEST(FdStreamTest, PeerThatStopsReadingEndsWriteWithTimeout) {
  Pair p;
  ASSERT_GE(p.a, 0);
  FdStream near(p.a, {.read = milliseconds(50), .write = milliseconds(50)});
  FdStream far(p.b, {});
  std::string big(1 << 20, 'x');
  runtime::Error err;
  // Up to 64 MiB is offered, far more than a socket buffer normally holds, so a write must block
  // and time out. The loop ends at the first error.
  for (int i = 0; i < 64 && !err; ++i) err = near.Write(big);
  EXPECT_EQ(err.Text(), "write: i/o timeout");
}

TEST(FdStreamTest, ClosedPeerIsEndOfStreamForReadsAndAnErrorForWrites) {
  Pair p;
  ASSERT_GE(p.a, 0);
  FdStream near(p.a, {.read = milliseconds(500), .write = milliseconds(500)});
  { FdStream far(p.b, {}); }
  char buf[8];
  auto got = near.Read(buf, sizeof buf);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // End of stream is a successful read of 0 bytes, so callers have to check the count as well as
  // ok().
  EXPECT_EQ(*got, 0u);
  // Without MSG_NOSIGNAL this would kill the test binary with SIGPIPE.
  EXPECT_TRUE(near.Write("late"));
}

TEST(FdStreamTest, RequestAndAnswerCrossARealSocket) {
  Pair p;
  ASSERT_GE(p.a, 0);
  FdStream client_side(p.a, {.read = milliseconds(2000), .write = milliseconds(2000)});
  std::string seen;
  // The descriptor is captured by value, but `seen` is shared by reference, so this thread must
  // not look at it before the join.
  std::thread peer([fd = p.b, &seen] {
    FdStream server_side(fd, {.read = milliseconds(2000), .write = milliseconds(2000)});
    char buf[4096];
    // The request is small enough to arrive whole once its body is in.
    while (seen.find("\r\n\r\nbody") == std::string::npos) {
      auto got = server_side.Read(buf, sizeof buf);
      if (!got.ok() || *got == 0) return;
      seen.append(buf, *got);
    }
    server_side.Write("HTTP/1.1 200 OK\r\nX-Request-Id: tx-9\r\nContent-Length: 2\r\n\r\n{}");
  });
  // One stream serves as both writer and reader, as a socket carries both directions.
  clientHTTP client(client_side, client_side);
  Request req;
  req.path = "/data";
  req.body = "body";
  req.headers.SetKeyValue("X-Request-Id", "tx-9");
  ASSERT_FALSE(client.SendRequest(req));
  ResponseResult got = responseDeserializeRaw(client.reader());
  peer.join();
  ASSERT_TRUE(got.ok()) << got.error.Text();
  EXPECT_EQ(got.response.status, 200);
  EXPECT_EQ(got.response.body, "{}");
  EXPECT_EQ(got.response.transaction_id, "tx-9");
  EXPECT_TRUE(seen.starts_with("POST /data HTTP/1.1\r\n")) << seen;
}

}  // namespace
}  // namespace vmwp::protocol::http
