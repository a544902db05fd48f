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
#include "support/eventually.h"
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

// A peer that keeps its connections open, keeps every request and answers
// 200 with the body "ok", echoing the request id the way the agent core does.
class RecordingPeer {
 public:
  explicit RecordingPeer(const std::string& path)
      : peer_(path, [this](int fd, const std::atomic<bool>& stop) {
          testing::ServeEach(fd, stop, [this](int fd, const RawRequest& r, int) {
            {
              std::lock_guard lock(mu_);
              requests_.push_back(r);
            }
            testing::WriteAll(
                fd, Answer(200, "ok", "X-Request-Id: " + r.Field("X-Request-Id") + "\r\n"));
            return true;
          });
        }) {}
  std::vector<RawRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  bool ok() const { return peer_.ok(); }
  int connections() const { return peer_.connections(); }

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
  multi.path = "/ignored";
  multi.headers.SetKeyValues("X-Multi", {"one", "two"});
  multi.body = "raw body";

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
  EXPECT_NE(reqs[4].head.find("\r\nX-Multi: one\r\nX-Multi: two"), std::string::npos)
      << reqs[4].head;

  c.SetUserAgent("tester/2");
  ASSERT_TRUE(c.Send("tx-6", "/p", "").ok());
  EXPECT_EQ(peer.requests().back().Field("User-Agent"), "tester/2");
  EXPECT_EQ(peer.connections(), 1) << "one after the other, the messages share a connection";
}

// Bodies the peer received, in arrival order.
class Bodies {
 public:
  void Add(const std::string& body) {
    std::lock_guard lock(mu_);
    bodies_.push_back(body);
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mu_);
    return bodies_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> bodies_;
};

TEST(UnixClientTest, AConnectionIsKeptOnlyWhileThePeerKeepsIt) {
  testsupport::TempDir dir;
  using Serve = std::function<bool(int fd, const RawRequest&, int index)>;
  struct Case {
    std::string name;
    ClientOptions options;
    // Answers one request; false ends the connection (the peer closes it).
    Serve answer;
    // Run after message `i` of three (before the next).
    std::function<void(const FakePeer&, int i)> between;
    int connections;
  };
  const auto ok = [](int fd, const RawRequest&, int) {
    testing::WriteAll(fd, Answer(200, "ok"));
    return true;
  };
  ClientOptions shortIdle;
  shortIdle.idle_limit = milliseconds(50);
  ClientOptions keepNone;
  keepNone.max_idle_connections = 0;
  std::atomic<int> stoppedReading{0}, unasked{0};
  std::atomic<bool> clientHasAnswer{false};
  const std::vector<Case> cases = {
      {"kept", {}, ok, nullptr, 1},
      {"answer says Connection: close (the socket stays open)",
       {},
       [](int fd, const RawRequest&, int) {
         testing::WriteAll(fd, Answer(200, "ok", "Connection: close\r\n"));
         return true;
       },
       nullptr,
       3},
      {"HTTP/1.0 answer",
       {},
       [](int fd, const RawRequest&, int) {
         testing::WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
         return true;
       },
       nullptr,
       3},
      {"body until the peer closes",
       {},
       [](int fd, const RawRequest&, int) {
         testing::WriteAll(fd, "HTTP/1.1 200 OK\r\n\r\nok");
         return false;
       },
       nullptr,
       3},
      {"peer closes the idle kept connection",
       {},
       [](int fd, const RawRequest&, int) {
         testing::WriteAll(fd, Answer(200, "ok"));
         return false;
       },
       [](const FakePeer& peer, int i) {
         ASSERT_TRUE(testsupport::Eventually([&] { return peer.closed() == i + 1; }));
       },
       3},
      // The connection looks idle to the client, but the first write on it
      // fails: the message goes out on a new one, once.
      {"peer stops reading the idle kept connection",
       {},
       [&stoppedReading](int fd, const RawRequest&, int) {
         testing::WriteAll(fd, Answer(200, "ok"));
         ::shutdown(fd, SHUT_RD);
         ++stoppedReading;
         // Holds the connection open until the client lets go of it.
         pollfd p{fd, 0, 0};
         for (int waits = 0; waits < 500 && (p.revents & POLLHUP) == 0; ++waits) {
           ::poll(&p, 1, 20);
         }
         return false;
       },
       [&stoppedReading](const FakePeer&, int i) {
         ASSERT_TRUE(testsupport::Eventually([&] { return stoppedReading == i + 1; }));
       },
       3},
      // A server may say why it closes an idle connection ("408 Request
      // Timeout"): an answer to no message, never to be read as the next.
      {"peer sends what nobody asked for on the idle kept connection",
       {},
       [&clientHasAnswer, &unasked](int fd, const RawRequest&, int) {
         testing::WriteAll(fd, Answer(200, "ok"));
         EXPECT_TRUE(testsupport::Eventually([&] { return clientHasAnswer.load(); }));
         clientHasAnswer = false;
         testing::WriteAll(fd, Answer(408, "timeout", "Connection: close\r\n"));
         ++unasked;
         return true;
       },
       [&clientHasAnswer, &unasked](const FakePeer&, int i) {
         clientHasAnswer = true;
         ASSERT_TRUE(testsupport::Eventually([&] { return unasked == i + 1; }));
       },
       3},
      {"idle limit passed", shortIdle, ok,
       [](const FakePeer&, int) { std::this_thread::sleep_for(milliseconds(200)); }, 3},
      {"keeping switched off", keepNone, ok, nullptr, 3},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const auto& tc = cases[n];
    const std::string sock = dir.Child("k") + std::to_string(n) + ".sock";
    Bodies bodies;
    FakePeer peer(sock, [&](int fd, const std::atomic<bool>& stop) {
      testing::ServeEach(fd, stop, [&](int fd, const RawRequest& r, int index) {
        bodies.Add(r.body);
        return tc.answer(fd, r, index);
      });
    });
    ASSERT_TRUE(peer.ok());
    auto client = NewClient(sock, tc.options);
    ASSERT_TRUE(client.ok());
    for (int i = 0; i < 3; ++i) {
      auto got = (*client)->Send("tx", "/vmware/data", "m" + std::to_string(i));
      ASSERT_TRUE(got.ok()) << tc.name << ", message " << i << ": " << got.error().Text();
      EXPECT_EQ(got->body, "ok") << tc.name;
      if (tc.between) tc.between(peer, i);
    }
    EXPECT_EQ(bodies.Get(), (std::vector<std::string>{"m0", "m1", "m2"}))
        << tc.name << ": each message arrives once";
    EXPECT_EQ(peer.connections(), tc.connections) << tc.name;
  }
}

TEST(UnixClientTest, AMessageWrittenToAKeptConnectionIsNeverSentTwice) {
  testsupport::TempDir dir;
  struct Case {
    std::string name;
    // What the peer does with the second message on its first connection.
    std::function<void(int fd, const std::atomic<bool>& stop)> second;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"closed after reading, no answer", [](int, const std::atomic<bool>&) {},
       "kept connection: EOF"},
      {"closed mid-answer",
       [](int fd, const std::atomic<bool>&) {
         testing::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial");
       },
       "kept connection: unexpected EOF"},
      {"no answer within the deadline",
       [](int, const std::atomic<bool>& stop) { testing::StallUntil(stop); },
       "kept connection: read: i/o timeout"},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const auto& tc = cases[n];
    const std::string sock = dir.Child("f") + std::to_string(n) + ".sock";
    Bodies bodies;
    std::atomic<bool> first{true};
    FakePeer peer(sock, [&](int fd, const std::atomic<bool>& stop) {
      const bool failing = first.exchange(false);
      testing::ServeEach(fd, stop, [&](int fd, const RawRequest& r, int index) {
        bodies.Add(r.body);
        if (failing && index == 1) {
          tc.second(fd, stop);
          return false;
        }
        testing::WriteAll(fd, Answer(200, "ok"));
        return true;
      });
    });
    ASSERT_TRUE(peer.ok());
    ClientOptions options;
    options.exchange_timeout = milliseconds(1000);
    auto client = NewClient(sock, options);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE((*client)->Send("tx", "/vmware/data", "m0").ok()) << tc.name;
    auto failed = (*client)->Send("tx", "/vmware/data", "m1");
    ASSERT_FALSE(failed.ok()) << tc.name;
    const std::string text = failed.error().Text();
    EXPECT_NE(text.find("message to /vmware/data did not reach the agent core: "),
              std::string::npos)
        << tc.name << ": " << text;
    EXPECT_TRUE(text.ends_with(tc.cause)) << tc.name << ": " << text;
    auto after = (*client)->Send("tx", "/vmware/data", "m2");
    ASSERT_TRUE(after.ok()) << tc.name << ": " << after.error().Text();
    EXPECT_EQ(bodies.Get(), (std::vector<std::string>{"m0", "m1", "m2"}))
        << tc.name << ": the failed message was not sent again";
    EXPECT_EQ(peer.connections(), 2) << tc.name << ": the failed connection is not kept";
  }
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
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string sock = dir.Child("core.sock");
  constexpr uid_t kNobody = 65534;
  // The socket file exists from bind on, before the listen and the chmod, so
  // the child says when it is ready to be dialled.
  int ready[2], report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    ::close(ready[0]);
    ::close(report[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    netutil::UniqueFd fd = netutil::testing::Listen(sock, 4);
    if (!fd.valid() || ::chmod(sock.c_str(), 0666) != 0) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    // Reports the bytes each of two connections carried.
    for (int i = 0; i < 2; ++i) {
      int conn = ::accept(fd.get(), nullptr, nullptr);
      char buf[256];
      unsigned got = 0;
      for (ssize_t n; conn >= 0 && (n = ::read(conn, buf, sizeof buf)) > 0;) got += n;
      if (conn >= 0) ::close(conn);
      if (::write(report[1], &got, sizeof got) != sizeof got) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(report[1]);
  char byte = 0;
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
  // Nothing is kept from a refused connection: each message dials anew and
  // is refused again.
  for (int i = 0; i < 2; ++i) {
    auto got = (*client)->Send("tx", "/vmware/data", "secret data");
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().Text().find("did not reach the agent core"), std::string::npos);
    EXPECT_NE(got.error().Text().find("peer runs as uid 65534"), std::string::npos)
        << got.error().Text();
  }
  unsigned carried[2] = {1, 1};
  size_t have = 0;
  while (have < sizeof carried) {
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(report[0], reinterpret_cast<char*>(carried) + have, sizeof carried - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(report[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(have, sizeof carried) << "the peer did not see two connections";
  EXPECT_EQ(carried[0], 0u) << "no byte goes to an untrusted peer";
  EXPECT_EQ(carried[1], 0u) << "no byte goes to an untrusted peer";
}

TEST(UnixClientTest, ConcurrentSendersEachGetTheirOwnAnswer) {
  testsupport::TempDir dir;
  constexpr int kThreads = 8, kEach = 25;
  struct Case {
    std::string name;
    bool peerCloses;
  } cases[] = {{"kept connections", false}, {"peer closes after each answer", true}};
  for (const auto& tc : cases) {
    const std::string sock = dir.Child(tc.peerCloses ? "closes.sock" : "keeps.sock");
    FakePeer peer(sock, [&tc](int fd, const std::atomic<bool>& stop) {
      testing::ServeEach(fd, stop, [&tc](int fd, const RawRequest& r, int) {
        const std::string fields = "X-Request-Id: " + r.Field("X-Request-Id") + "\r\n" +
                                   (tc.peerCloses ? "Connection: close\r\n" : "");
        testing::WriteAll(fd, Answer(200, r.body, fields));
        return !tc.peerCloses;
      });
    });
    ASSERT_TRUE(peer.ok());
    ClientOptions options;
    options.max_idle_connections = kThreads;
    options.idle_limit = std::chrono::seconds(60);
    auto client = NewClient(sock, options);
    ASSERT_TRUE(client.ok());
    std::atomic<int> good{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const std::string tx = std::to_string(t) + "-" + std::to_string(i);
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
    EXPECT_EQ(good.load(), kThreads * kEach) << tc.name;
    if (tc.peerCloses) {
      EXPECT_EQ(peer.connections(), kThreads * kEach) << "one connection per message";
    } else {
      EXPECT_LE(peer.connections(), kThreads) << "at most one connection per sender";
    }
  }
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
