/*
 * Drives the agent client over real Unix-domain sockets against scripted peers and checks both
 * sides: the request a peer read, and the answer or error the caller got. The tests cover the form
 * of each send operation, non-200 answers, transport failures, the mapping of channel names to
 * socket paths, a peer of another user, concurrent senders and the single shared instance. Where a
 * listener is needed, its socket lies in the test's own temporary folder and is up before the
 * client sends.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

#include "agent/fake_peer.h"
#include "agent/instance.h"
#include "agent/unix_client.h"
#include "json/record.h"
#include "netutil/socket_test_util.h"
#include "protocol/header_keys.h"
#include "support/temp_dir.h"

namespace vmwp::agent {
namespace {

using std::chrono::milliseconds;
using testing::Answer;
using testing::FakePeer;
using testing::RawRequest;

// Sample record for the JSON sends. The tests compare whole body texts, so the order of the fields
// in JsonRecord matters: Beat{"a-1", 3} must become {"agentID":"a-1","count":3}.
struct Beat {
  std::string agentID;
  int count = 0;
  static const json::Record<Beat>& JsonRecord() {
    static const json::Record<Beat> r(json::Field("agentID", &Beat::agentID),
                                      json::Field("count", &Beat::count));
    return r;
  }
};

// A peer that keeps every request and answers 200 with the body "ok",
// echoing the request id the way the agent core does.
class RecordingPeer {
 public:
  explicit RecordingPeer(const std::string& path)
      : peer_(path, [this](int fd, const std::atomic<bool>&) {
          RawRequest r = testing::ReadRequest(fd);
          {
            // Runs on the connection's own thread, hence the lock. The request is stored before
            // the answer is written, so once a client call has returned its answer, requests()
            // already holds its request.
            std::lock_guard lock(mu_);
            requests_.push_back(r);
          }
          testing::WriteAll(fd,
                            Answer(200, "ok", "X-Request-Id: " + r.Field("X-Request-Id") + "\r\n"));
        }) {}
  // Returns a copy made under the lock, so the caller can walk it while the peer goes on
  // recording.
  std::vector<RawRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  bool ok() const { return peer_.ok(); }

 private:
  std::mutex mu_;
  std::vector<RawRequest> requests_;
  // Declared last on purpose of order: it is built after the mutex and the list its handler uses,
  // and destroyed before them, joining its threads while both still exist.
  FakePeer peer_;
};

std::string RequestLine(const RawRequest& r) {
  return r.head.substr(0, r.head.find("\r\n"));
}

TEST(UnixClientTest, EachOperationSendsItsMessageForm) {
  testsupport::TempDir dir;
  const std::string sock = dir.Child("core.sock");
  RecordingPeer peer(sock);
  ASSERT_TRUE(peer.ok());
  auto client = NewClient(sock);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  Client& c = **client;

  Beat beat{"a-1", 3};
  protocol::HeaderMap wf{{std::string(protocol::kPluginWebFunctionName), "GetVmwareHosts"}};
  protocol::Request multi;
  // Differs from the path given to SendRequest below; the peer must see the argument, /vmware/req,
  // and not this one.
  multi.path = "/ignored";
  multi.headers.SetKeyValues("X-Multi", {"one", "two"});
  multi.body = "raw body";

  // Each call is held back as a lambda and run in the loop. The number in its transaction id must
  // be its position counted from one, because the checks rebuild the id from the index.
  struct Case {
    std::string name;
    std::function<runtime::Result<protocol::Response>()> call;
    std::string path, body, content_type, extra_field, extra_value;
  };
  const std::vector<Case> cases = {
      {"web function, no body",
       [&] { return c.SendJSONWithExtraHeader("tx-1", "/vmware/webfunction", Body(), wf); },
       "/vmware/webfunction", "", "", std::string(protocol::kPluginWebFunctionName),
       "GetVmwareHosts"},
      {"record as JSON", [&] { return c.SendJSON("tx-2", "/vmware/data", beat); }, "/vmware/data",
       R"({"agentID":"a-1","count":3})", "application/json", "", ""},
      {"heartbeat with the empty text",
       [&] {
         // An empty string is still a JSON value: it travels as two quote characters with a
         // content type and a length of 2. The first case passes Body() instead, which sends no
         // bytes and no content type.
         return c.SendHeartBeatToAgentCore("tx-3", "/vmware/heartbeat", std::string(),
                                           {{std::string(protocol::kPluginForceSend), "true"}});
       },
       "/vmware/heartbeat", R"("")", "application/json", std::string(protocol::kPluginForceSend),
       "true"},
      {"raw bytes", [&] { return c.Send("tx-4", "/vmware/raw", "a\x01z"); }, "/vmware/raw",
       "a\x01z", "", "", ""},
      {"request", [&] { return c.SendRequest("tx-5", "/vmware/req", multi); }, "/vmware/req",
       "raw body", "", "", ""},
  };
  for (const auto& tc : cases) {
    auto got = tc.call();
    ASSERT_TRUE(got.ok()) << tc.name << ": " << got.error().Text();
    EXPECT_EQ(got->status, 200) << tc.name;
    EXPECT_EQ(got->body, "ok") << tc.name;
  }
  // The calls ran one after another, each waiting for its answer, so the recorded order is the
  // order of the cases.
  auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& tc = cases[i];
    const auto& r = reqs[i];
    EXPECT_TRUE(r.complete) << tc.name;
    EXPECT_EQ(RequestLine(r), "POST " + tc.path + " HTTP/1.1") << tc.name;
    EXPECT_EQ(r.Field("X-Request-Id"), "tx-" + std::to_string(i + 1)) << tc.name;
    EXPECT_EQ(r.body, tc.body) << tc.name;
    EXPECT_EQ(r.Field("Content-Length"), std::to_string(tc.body.size())) << tc.name;
    EXPECT_EQ(r.Field("Content-Type"), tc.content_type) << tc.name;
    if (!tc.extra_field.empty()) {
      EXPECT_EQ(r.Field(tc.extra_field), tc.extra_value) << tc.name;
    }
  }
  // Field() gives only the first value of a name, so the repeated field is looked for in the raw
  // head. Index 4 is the "request" case, the one that sends X-Multi with two values.
  EXPECT_NE(reqs[4].head.find("\r\nX-Multi: one\r\nX-Multi: two"), std::string::npos)
      << reqs[4].head;

  // Set on a client that has already sent messages; the next one must carry the new value.
  c.SetUserAgent("tester/2");
  ASSERT_TRUE(c.Send("tx-6", "/p", "").ok());
  EXPECT_EQ(peer.requests().back().Field("User-Agent"), "tester/2");
}

// The client passes a 401 on as a normal result and leaves its meaning to the caller. The body
// must come back without its chunk framing: the chunk of size 3 gives "abc".
TEST(UnixClientTest, AnyStatusIsAnAnswerNotAnError) {
  testsupport::TempDir dir;
  const std::string sock = dir.Child("core.sock");
  FakePeer peer(sock, [](int fd, const std::atomic<bool>&) {
    testing::ReadRequest(fd);
    // Chunked, as an HTTP server may frame any answer.
    testing::WriteAll(fd,
                      "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "3\r\nabc\r\n0\r\n\r\n");
  });
  ASSERT_TRUE(peer.ok());
  auto client = NewClient(sock);
  ASSERT_TRUE(client.ok());
  auto got = (*client)->SendJSON("tx", "/vmware/heartbeat", std::string());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->status, 401);
  EXPECT_EQ(got->body, "abc");
}

TEST(UnixClientTest, TransportFailuresAreErrorsThatSaySoNeverHangs) {
  testsupport::TempDir dir;
  struct Case {
    std::string name;
    // An empty function makes the loop below start no peer, so no socket file exists at the path
    // and the connect itself fails.
    FakePeer::Behaviour behaviour;  // null: nobody listens
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"socket missing", nullptr, "connect: No such file or directory"},
      {"closed without answer", [](int fd, const std::atomic<bool>&) { testing::ReadRequest(fd); },
       "EOF"},
      {"closed mid-answer",
       [](int fd, const std::atomic<bool>&) {
         testing::ReadRequest(fd);
         testing::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial");
       },
       "unexpected EOF"},
      {"answer never comes",
       [](int fd, const std::atomic<bool>& stop) {
         testing::ReadRequest(fd);
         testing::StallUntil(stop);
       },
       "read: i/o timeout"},
      {"answer trickles past the deadline",
       [](int fd, const std::atomic<bool>& stop) {
         // Sends a further field every 20 ms and never ends the head. A time-out that started
         // afresh with each read would not fire here; only a deadline over the whole exchange ends
         // the call.
         testing::ReadRequest(fd);
         testing::WriteAll(fd, "HTTP/1.1 200 OK\r\n");
         while (!stop) {
           testing::WriteAll(fd, "X-A: b\r\n");
           std::this_thread::sleep_for(milliseconds(20));
         }
       },
       "read: i/o timeout"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& tc = cases[i];
    // A path per case, such as c0.sock and c1.sock, keeps a socket file left by an earlier peer
    // from being found by a later case.
    const std::string sock = dir.Child("c") + std::to_string(i) + ".sock";
    std::unique_ptr<FakePeer> peer;
    if (tc.behaviour) peer = std::make_unique<FakePeer>(sock, tc.behaviour);
    ClientOptions options;
    options.connect_timeout = milliseconds(500);
    // Short where the time-out is the point; elsewhere long enough that a
    // slow peer thread still closes before it.
    const bool timesOut = tc.cause == "read: i/o timeout";
    options.exchange_timeout = timesOut ? milliseconds(1000) : milliseconds(10000);
    auto client = NewClient(sock, options);
    ASSERT_TRUE(client.ok());
    auto got = (*client)->SendJSON("tx", "/vmware/data", std::string("x"));
    ASSERT_FALSE(got.ok()) << tc.name;
    const std::string text = got.error().Text();
    // The message names the request path first and ends with the cause, so the two ends of the
    // text are checked separately.
    EXPECT_NE(text.find("message to /vmware/data did not reach the agent core: "),
              std::string::npos)
        << tc.name << ": " << text;
    EXPECT_TRUE(text.ends_with(tc.cause)) << tc.name << ": " << text;
  }
}

// The last part of a pipe-style name becomes a file name under /tmp. Nobody listens there, yet
// NewClient succeeds: the dial error appears with the first send and shows the mapped path.
TEST(UnixClientTest, ChannelNamesMapToSocketsUnderTmp) {
  auto client = NewClient("\\\\.\\pipe\\vmwp-agent-test-no-such-channel");
  ASSERT_TRUE(client.ok()) << client.error().Text();
  auto got = (*client)->Send("tx", "/p", "");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().Text().find("dial unix /tmp/vmwp-agent-test-no-such-channel"),
            std::string::npos)
      << got.error().Text();
  // As a file name, ".." would lead out of /tmp, so the name is refused before any send.
  EXPECT_FALSE(NewClient("\\\\.\\pipe\\..").ok());
}

TEST(UnixClientTest, RefusesAPeerRunningAsAnotherUser) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "forks a listener; not under ThreadSanitizer";
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as another user";
  testsupport::TempDir dir;
  // Lets the child create its socket here after it has given up root.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string sock = dir.Child("core.sock");
  constexpr uid_t kNobody = 65534;
  // The socket file exists from bind on, before the listen and the chmod, so
  // the child says when it is ready to be dialled.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    ::close(ready[0]);
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    netutil::UniqueFd fd = netutil::testing::Listen(sock, 4);
    if (!fd.valid() || ::chmod(sock.c_str(), 0666) != 0) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    int conn = ::accept(fd.get(), nullptr, nullptr);
    char buf[256];
    // Reads until the client closes, so the child stays alive as the connected peer while its user
    // is checked.
    while (conn >= 0 && ::read(conn, buf, sizeof buf) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so a child that exits early gives end of file here
  // instead of an endless wait.
  const bool listening = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!listening) {
    ::waitpid(child, nullptr, 0);
    FAIL() << "the listener as uid 65534 did not start";
  }
  ClientOptions options;
  options.exchange_timeout = std::chrono::seconds(5);
  auto client = NewClient(sock, options);
  ASSERT_TRUE(client.ok());
  auto got = (*client)->Send("tx", "/vmware/data", "secret data");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child is killed and reaped before this point, because a fatal assertion returns at once
  // and would leave it running.
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().Text().find("did not reach the agent core"), std::string::npos);
  EXPECT_NE(got.error().Text().find("peer runs as uid 65534"), std::string::npos)
      << got.error().Text();
}

// The peer echoes each request's body and id, and every message has a unique pair such as "3-7"
// and count 7. An answer delivered to the wrong sender would therefore fail the comparison.
TEST(UnixClientTest, ConcurrentSendersEachGetTheirOwnAnswer) {
  testsupport::TempDir dir;
  const std::string sock = dir.Child("core.sock");
  FakePeer peer(sock, [](int fd, const std::atomic<bool>&) {
    RawRequest r = testing::ReadRequest(fd);
    testing::WriteAll(fd, Answer(200, r.body, "X-Request-Id: " + r.Field("X-Request-Id") + "\r\n"));
  });
  ASSERT_TRUE(peer.ok());
  auto client = NewClient(sock);
  ASSERT_TRUE(client.ok());
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string tx = std::to_string(t) + "-" + std::to_string(i);
        // Changes the shared user agent while other threads are sending: five times per thread, 40
        // times in all.
        if (i % 5 == 0) (*client)->SetUserAgent("ua-" + tx);
        auto got = (*client)->SendJSON(tx, "/vmware/data", Beat{tx, i});
        if (got.ok() && got->transaction_id == tx &&
            got->body == R"({"agentID":")" + tx + R"(","count":)" + std::to_string(i) + "}") {
          ++good;
        }
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  // With 8 threads of 25 messages, the peer must have accepted exactly 200 connections.
  EXPECT_EQ(peer.connections(), kThreads * kEach) << "one connection per message";
}

// The first call fixes the socket path for the process. The same path gives the same client again,
// and a different one is an error rather than a second client. No listener is needed, since
// nothing is sent.
TEST(InstanceTest, OneClientPerProcess) {
  auto first = Instance("/tmp/vmwp-agent-instance-test.sock");
  ASSERT_TRUE(first.ok()) << first.error().Text();
  auto again = Instance("/tmp/vmwp-agent-instance-test.sock");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(first->get(), again->get());
  auto other = Instance("/tmp/other.sock");
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().Text().find("already created"), std::string::npos);
}

}  // namespace
}  // namespace vmwp::agent
