#include <gtest/gtest.h>

#include <mutex>

#include "agent/fake_peer.h"
#include "logger/log_capture.h"
#include "netutil/socket_test_util.h"
#include "support/temp_dir.h"
#include "util/unmarshal_hosts.h"
#include "webfunction/web_function_service.h"

namespace vmwp::webfunction {
namespace {

namespace peer = agent::testing;

// A decipher service that answers each path with a canned HTTP answer and
// keeps the requests it got.
class DecipherPeer {
 public:
  DecipherPeer(const std::string& socket, std::string handshake, std::string data)
      : handshake_(std::move(handshake)),
        data_(std::move(data)),
        peer_(socket, [this](int fd, const std::atomic<bool>&) {
          // Reading happens outside the lock, which covers just the shared list, so a slow sender
          // cannot block requests().
          peer::RawRequest r = peer::ReadRequest(fd);
          {
            std::lock_guard lock(mu_);
            requests_.push_back(r);
          }
          // The blank after the path keeps longer paths such as /handshake2 from matching.
          // Whatever is not the handshake gets the data answer, so a wrong path shows up in the
          // kept requests and not in the reply.
          bool hs = r.head.starts_with("POST /handshake ");
          peer::WriteAll(fd, hs ? handshake_ : data_);
        }) {}

  // Returns a copy made under the lock, so a test can walk the list while the peer is still
  // running.
  std::vector<peer::RawRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  const std::string handshake_, data_;
  std::mutex mu_;
  std::vector<peer::RawRequest> requests_;
  // Declared last on purpose: members are built in this order and destroyed in reverse, so the
  // callback, which uses the answers, the mutex and the list through this, never runs without
  // them.
  peer::FakePeer peer_;
};

// Name and directory together must give the path the tests hand to DecipherPeer,
// dir.Child("decipher.sock"); change them together.
webfunctionService Settings(const std::string& dir) {
  webfunctionService s;
  s.Name = "decipher.sock";
  s.Handshake = "/handshake";
  s.Data = "/data";
  s.SocketDir = dir + "/";
  return s;
}

TEST(DecryptDataTest, HandshakeThenDataOnConnectionsOfTheirOwn) {
  testsupport::TempDir dir;
  const std::string list = R"([{"address":"h1","password":"p","uuid":"u1"}])";
  DecipherPeer decipher(dir.Child("decipher.sock"), peer::Answer(200, ""), peer::Answer(200, list));
  auto log = logger::testing::CaptureLog("wf-decrypt-ok");
  serviceImpl svc(log.log, Settings(dir.path().string()));

  DecryptResult got = svc.DecryptData("tx-9", "dev1:payload");
  ASSERT_FALSE(got.error) << got.error.Text();
  auto hosts = util::UnmarshalHostsData(got.value);
  ASSERT_TRUE(hosts.ok());
  ASSERT_EQ(hosts->size(), 1u);
  EXPECT_EQ((*hosts)[0].Address, "h1");

  auto reqs = decipher.requests();
  // The peer reads one request per connection, so two kept requests mean two connections, in the
  // order handshake, data.
  ASSERT_EQ(reqs.size(), 2u) << "one connection per request";
  EXPECT_TRUE(reqs[0].head.starts_with("POST /handshake HTTP/1.1\r\n")) << reqs[0].head;
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_TRUE(reqs[1].head.starts_with("POST /data HTTP/1.1\r\n")) << reqs[1].head;
  EXPECT_EQ(reqs[1].body, "dev1:payload");
  for (const auto& r : reqs) EXPECT_EQ(r.Field("X-Request-Id"), "tx-9");
  EXPECT_EQ(svc.Decipher.SocketDir, dir.path().string() + "/")
      << "the service keeps no per-call state";
  EXPECT_TRUE(log.Text().empty()) << log.Text();
}

TEST(DecryptDataTest, AnswersOfTheDataStep) {
  struct Case {
    std::string name;
    std::string answer;
    std::string error;
    size_t hosts;
  };
  const std::vector<Case> cases = {
      {"500 with a list", peer::Answer(500, R"([{"address":"h1"}])"), "decryption failed", 1},
      {"500 without a body", peer::Answer(500, ""), "decryption failed", 0},
      {"null", peer::Answer(200, "null"), "", 0},
      {"empty body", peer::Answer(200, ""), "", 0},
      {"closed mid-answer", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n[", "unexpected EOF", 0},
      // No real host list comes near the cap; nothing of such a body is read.
      {"larger than 16 MB", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n[",
       "http: response body too large", 0},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    DecipherPeer decipher(dir.Child("decipher.sock"), peer::Answer(200, ""), c.answer);
    auto log = logger::testing::CaptureLog("wf-decrypt-" + c.name);
    serviceImpl svc(log.log, Settings(dir.path().string()));
    DecryptResult got = svc.DecryptData("tx", "dev1:x");
    EXPECT_EQ(got.error.Text(), c.error) << c.name;
    auto hosts = util::UnmarshalHostsData(got.value);
    ASSERT_TRUE(hosts.ok()) << c.name;
    EXPECT_EQ(hosts->size(), c.hosts) << c.name;
    EXPECT_TRUE(log.Text().empty()) << c.name << ": " << log.Text();
  }
}

TEST(DecryptDataTest, ABodyThatIsNotJSONIsLoggedWithoutItsContent) {
  const std::string secret = "hunter2-Secret";
  // Three ways to fail the parse, each with the secret inside the body, where a parser message
  // quoting its input would expose it.
  const std::string bodies[] = {
      R"([{"address":"h","password":")" + secret,  // cut short
      "password=" + secret,                        // not JSON at all
      "[{\"password\":\"" + secret + "\xff\"}]",   // invalid UTF-8
  };
  for (const auto& body : bodies) {
    testsupport::TempDir dir;
    DecipherPeer decipher(dir.Child("decipher.sock"), peer::Answer(200, ""),
                          peer::Answer(200, body));
    auto log = logger::testing::CaptureLog("wf-decrypt-secret");
    serviceImpl svc(log.log, Settings(dir.path().string()));
    DecryptResult got = svc.DecryptData("tx-s", "dev1:x");
    // A body that cannot be parsed is no error for the caller; it shows as a null value and a log
    // line.
    EXPECT_FALSE(got.error) << got.error.Text();
    EXPECT_EQ(got.value, nullptr);
    auto writes = log.out->Writes();
    // Has to be fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(writes.empty()) << body;
    const std::string& line = writes.back();
    // Stops at "column " because the position differs from body to body.
    EXPECT_NE(line.find("ERROR  ERROR-UNMARSHAL json: parse error at line 1, column "),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
}

// A list nested deeper than any host list is is refused before it is built,
// however long it is.
TEST(DecryptDataTest, ADeeplyNestedBodyIsRefusedUnbuilt) {
  testsupport::TempDir dir;
  const std::string body = std::string(1 << 20, '[') + std::string(1 << 20, ']');
  DecipherPeer decipher(dir.Child("decipher.sock"), peer::Answer(200, ""), peer::Answer(200, body));
  auto log = logger::testing::CaptureLog("wf-decrypt-deep");
  serviceImpl svc(log.log, Settings(dir.path().string()));
  DecryptResult got = svc.DecryptData("tx-d", "dev1:x");
  EXPECT_FALSE(got.error) << got.error.Text();
  EXPECT_EQ(got.value, nullptr);
  EXPECT_NE(log.Text().find("ERROR-UNMARSHAL json: nesting deeper than 64 levels at byte 65"),
            std::string::npos)
      << log.Text();
}

TEST(DecryptDataTest, HandshakeFailures) {
  struct Case {
    std::string name;
    bool listening;
    int status;
    // logged may stand anywhere in the log, error is the start of the returned text, and printed
    // is the start of standard output, where an empty string demands that nothing was printed.
    std::string logged, error, printed;
  };
  const std::vector<Case> cases = {
      {"nobody listens", false, 0, "ERROR  handshake error:  Handshake failed. Err: dial unix ",
       "dial unix ", "Error Dialing dial unix "},
      {"refused", true, 403, "ERROR  handshake error:  Handshake response code 403. Quitting\n",
       "Handshake response code 403. Quitting", ""},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // Stays null in the case where nobody listens, so the socket does not exist and dialing fails.
    std::unique_ptr<DecipherPeer> decipher;
    if (c.listening) {
      decipher = std::make_unique<DecipherPeer>(
          dir.Child("decipher.sock"), peer::Answer(c.status, ""), peer::Answer(200, "[]"));
    }
    auto log = logger::testing::CaptureLog("wf-handshake-" + c.name);
    serviceImpl svc(log.log, Settings(dir.path().string()));
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this call alone, so the test's own messages are not
    // swallowed.
    DecryptResult got = svc.DecryptData("tx-h", "dev1:x");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // A prefix is compared because the dial error goes on with details that vary by run, such as
    // the temporary socket path.
    EXPECT_TRUE(got.error.Text().starts_with(c.error)) << c.name << ": " << got.error.Text();
    EXPECT_EQ(got.value, nullptr) << c.name;
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.name << ": " << log.Text();
    // The handshake's lines carry no transaction id: two blanks after the service name.
    EXPECT_NE(log.Text().find("  webfunction/decrypt_data.cc:"), std::string::npos) << log.Text();
    if (c.printed.empty()) {
      EXPECT_EQ(printed, "") << c.name;
    } else {
      EXPECT_TRUE(printed.starts_with(c.printed) && printed.ends_with("\n")) << printed;
    }
    if (decipher) {
      EXPECT_EQ(decipher->requests().size(), 1u) << "no data request after a failure";
    }
  }
}

}  // namespace
}  // namespace vmwp::webfunction
