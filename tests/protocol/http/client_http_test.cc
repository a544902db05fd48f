/*
 * Checks the exact bytes that clientHTTP produces for a Request. CaptureWriter stands in for the
 * connection and collects the output, and the StringReader is empty because no answer is read
 * here. The tests cover the fixed head, the headers a caller may and may not override, requests
 * refused before anything is written, and a failing writer.
 */
#include "protocol/http/client_http.h"

#include <gtest/gtest.h>

#include "protocol/header_keys.h"
#include "protocol/http/string_reader.h"

namespace vmwp::protocol::http {
namespace {

// Joins successive writes into one string, so the tests do not depend on how many Write calls a
// request takes. With `fail` set, nothing is recorded.
class CaptureWriter final : public Writer {
 public:
  runtime::Error Write(std::string_view data) override {
    if (fail) return runtime::Error::New("write: broken pipe");
    written.append(data);
    return runtime::Error();
  }
  std::string written;
  bool fail = false;
};

// The request id is set first but comes out after Accept, so header order on the wire is not the
// order of insertion. The body "dev1:e30=" is 9 bytes, hence the Content-Length.
TEST(ClientHTTPTest, WritesPostWithEmptyHostLengthAndEveryHeaderValue) {
  CaptureWriter w;
  StringReader r("");
  clientHTTP client(w, r);
  Request req;
  req.path = "/data";
  req.body = "dev1:e30=";
  req.headers.SetKeyValue(kRequestID, "3f1c");
  req.headers.SetKeyValues("Accept", {"text/plain", "application/json"});
  ASSERT_FALSE(client.SendRequest(req));
  EXPECT_EQ(w.written,
            "POST /data HTTP/1.1\r\n"
            "Host: \r\n"
            "User-Agent: vmwp-http-client/1.1\r\n"
            "Content-Length: 9\r\n"
            "Accept: text/plain\r\n"
            "Accept: application/json\r\n"
            "X-Request-Id: 3f1c\r\n"
            "\r\n"
            "dev1:e30=");
}

// `req.body` is never assigned, yet the length is still sent, which tells the peer not to wait for
// a body.
TEST(ClientHTTPTest, AbsentBodyIsSentAsZeroLength) {
  CaptureWriter w;
  StringReader r("");
  clientHTTP client(w, r);
  Request req;
  req.path = "/handshake";
  ASSERT_FALSE(client.SendRequest(req));
  EXPECT_NE(w.written.find("Content-Length: 0\r\n\r\n"), std::string::npos) << w.written;
  EXPECT_TRUE(w.written.ends_with("\r\n\r\n"));
}

// The caller's Content-Length, Transfer-Encoding and Host are dropped: "ab" gives length 2, not
// 999. Passing them on would let the head contradict the body that follows.
TEST(ClientHTTPTest, FramingHeadersAreOursAndUserAgentCanBeReplaced) {
  CaptureWriter w;
  StringReader r("");
  clientHTTP client(w, r);
  Request req;
  req.path = "/x";
  req.body = "ab";
  req.headers.SetKeyValue("Content-Length", "999");
  req.headers.SetKeyValue("Transfer-Encoding", "chunked");
  req.headers.SetKeyValue("Host", "evil");
  req.headers.SetKeyValue("User-Agent", "probe/2");
  auto http = client.CreateHTTPRequest(req);
  ASSERT_TRUE(http.ok());
  EXPECT_EQ(WireForm(*http),
            "POST /x HTTP/1.1\r\nHost: \r\nUser-Agent: probe/2\r\nContent-Length: 2\r\n\r\nab");
}

// A space in the path would split the request line, and CR LF in a path or value would begin a
// header line of its own.
TEST(ClientHTTPTest, RefusesWhatThePeerWouldMisread) {
  struct Case {
    std::string path, key, value;
  } cases[] = {
      {"/a b", "X", "v"},
      {"no-slash", "X", "v"},
      {"/a\r\nX: y", "X", "v"},
      {"/a", "Bad Key", "v"},
      {"/a", "", "v"},
      {"/a", "X", "v\r\nInjected: 1"},
      {"/a", "X", std::string("v\0w", 3)},
  };
  for (const auto& c : cases) {
    CaptureWriter w;
    StringReader r("");
    clientHTTP client(w, r);
    Request req;
    req.path = c.path;
    req.headers.SetKeyValue(c.key, c.value);
    EXPECT_TRUE(client.SendRequest(req)) << c.path << " / " << c.key;
    // All checks have to come before the first Write, since bytes already sent cannot be taken
    // back.
    EXPECT_EQ(w.written, "") << "nothing may be written for a refused request";
  }
}

TEST(ClientHTTPTest, WriteErrorIsReturnedUnchanged) {
  CaptureWriter w;
  w.fail = true;
  StringReader r("");
  clientHTTP client(w, r);
  Request req;
  req.path = "/data";
  EXPECT_EQ(client.SendRequest(req).Text(), "write: broken pipe");
}

}  // namespace
}  // namespace vmwp::protocol::http
