/*
 * Feeds literal HTTP answers to responseDeserializeRaw and checks the status, headers, body,
 * transaction id and error text that come back. A StringReader plays the peer and can hand the
 * bytes over in small pieces, so a table row can be run under several read sizes and must give the
 * same result. Where reading ahead matters, a BufferedReader sits between the two and is passed in
 * by the test. The later tests cover truncated input, connection reuse and size limits.
 */
#include "protocol/http/response_deserialize.h"

#include <gtest/gtest.h>

#include "protocol/http/string_reader.h"

namespace vmwp::protocol::http {
namespace {

using Values = std::vector<std::string>;

// Each row exercises one way of finding where the body ends. Chunk sizes are hexadecimal: in the
// chunked row, 3 takes "[1," and A takes the ten bytes "2,3,4,5,6]", which join to
// "[1,2,3,4,5,6]", while the extension and the trailer stay out of the body.
TEST(ResponseDeserializeTest, ReadsWellFormedAnswers) {
  struct Case {
    std::string name, wire;
    int status;
    std::string body, tx;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Request-Id: t1\r\n\r\n[1,2]", 200,
       "[1,2]", "t1"},
      {"no request id", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnull", 200, "null", ""},
      {"chunked with extension and trailer",
       "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n"
       "x-request-id: t2\r\n\r\n"
       "3;ext=1\r\n[1,\r\nA\r\n2,3,4,5,6]\r\n0\r\nTrailer-A: 1\r\n\r\n",
       500, "[1,2,3,4,5,6]", "t2"},
      {"chunking wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: Chunked\r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n",
       200, "ok", ""},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nrest of stream", 200, "rest of stream", ""},
      {"bare line ends and no reason", "HTTP/1.1 401\nContent-Length: 0\n\n", 401, "", ""},
      {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", 204, "", ""},
      {"repeated equal lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhi", 200, "hi", ""},
  };
  for (const auto& c : cases) {
    // One byte at a time splits every CRLF and chunk size across reads, 7 cuts at uneven places,
    // and SIZE_MAX delivers the whole answer at once.
    for (size_t piece : {size_t{1}, size_t{7}, SIZE_MAX}) {
      StringReader reader(c.wire, piece);
      ResponseResult got = responseDeserializeRaw(reader);
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error.Text();
      EXPECT_EQ(got.response.status, c.status) << c.name;
      EXPECT_EQ(got.response.body, c.body) << c.name;
      EXPECT_EQ(got.response.transaction_id, c.tx) << c.name;
    }
  }
}

// The two request ids differ so that the test shows which one becomes the transaction id: the
// first, although both stay in the headers. The folded value's line break and indent collapse to
// one space.
TEST(ResponseDeserializeTest, CopiesEveryHeaderValueUnderCanonicalNames) {
  StringReader reader(
      "HTTP/1.1 200 OK\r\nset-cookie: a=1\r\nX-Request-Id: first\r\nSET-COOKIE: b=2\r\n"
      "x-request-id: second\r\nX-Folded: one\r\n  two\r\nContent-Length: 0\r\n\r\n");
  ResponseResult got = responseDeserializeRaw(reader);
  ASSERT_TRUE(got.ok()) << got.error.Text();
  EXPECT_EQ(got.response.headers.GetKeyValues("Set-Cookie"), (Values{"a=1", "b=2"}));
  EXPECT_EQ(got.response.headers.GetKeyValues("X-Request-Id"), (Values{"first", "second"}));
  EXPECT_EQ(got.response.headers.GetKeyValues("X-Folded"), Values{"one two"});
  EXPECT_EQ(got.response.transaction_id, "first");
  EXPECT_EQ(got.response.body, "");
}

// Ten bytes are promised and three arrive before the stream ends.
TEST(ResponseDeserializeTest, TruncatedBodyGivesPartialResponseAndError) {
  StringReader reader("HTTP/1.1 500 Oops\r\nContent-Length: 10\r\nX-Request-Id: t\r\n\r\nabc");
  ResponseResult got = responseDeserializeRaw(reader);
  EXPECT_EQ(got.error.Text(), "unexpected EOF");
  // The body is copied before status and headers, so a failed copy leaves
  // the defaults of a fresh response around the bytes that did arrive.
  EXPECT_EQ(got.response.body, "abc");
  // The wire said 500, so 200 here is the default and not the peer's status; callers have to look
  // at the error before trusting it.
  EXPECT_EQ(got.response.status, 200);
  EXPECT_TRUE(got.response.headers.empty());
}

TEST(ResponseDeserializeTest, AGivenBufferedReaderIsUsedSoPipelinedAnswersSurvive) {
  StringReader source(
      "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA"
      "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nB");
  // Must be shared by both calls: bytes of the second answer read ahead during the first call stay
  // in this buffer.
  BufferedReader buffered(source);
  ResponseResult first = responseDeserializeRaw(buffered);
  ResponseResult second = responseDeserializeRaw(buffered);
  ASSERT_TRUE(first.ok() && second.ok()) << first.error.Text() << second.error.Text();
  EXPECT_EQ(first.response.body, "A");
  EXPECT_EQ(second.response.status, 201);
  EXPECT_EQ(second.response.body, "B");
}

TEST(ResponseDeserializeTest, SaysWhetherTheConnectionCarriesAnotherExchange) {
  struct Case {
    std::string name, wire;
    bool keep;
    // Bytes that arrive later are the next user's to find (the idle check).
    bool only_in_one_piece = false;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
      {"chunked", "HTTP/1.1 500 X\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true},
      {"no body by status", "HTTP/1.1 204 No Content\r\n\r\n", true},
      {"other options", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n",
       true},
      {"close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", false},
      {"close among options, any case",
       "HTTP/1.1 200 OK\r\nconnection: keep-alive , CLOSE\r\nContent-Length: 0\r\n\r\n", false},
      {"close in a second field",
       "HTTP/1.1 200 OK\r\nConnection: te\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       false},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", false},
      {"body until close", "HTTP/1.1 200 OK\r\n\r\nrest", false},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nrest", false},
      {"bytes past the answer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1", false,
       true},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, SIZE_MAX}) {
      // In one-byte pieces the surplus has not been read yet when the answer ends, so the expected
      // false would not hold.
      if (c.only_in_one_piece && piece != SIZE_MAX) continue;
      StringReader source(c.wire, piece);
      BufferedReader reader(source);
      // Starts as the opposite of what is expected, so a call that leaves the flag unwritten fails
      // the row.
      bool keep = !c.keep;
      // Success is not asserted, because the row with the body cut short ends early and must still
      // report false.
      ResponseResult got = responseDeserializeRaw(reader, {}, &keep);
      EXPECT_EQ(keep, c.keep) << c.name << " in pieces of " << piece << ": " << got.error.Text();
    }
  }
}

// Each body is five bytes against a limit of four. The chunked one arrives as 3 + 2, each chunk
// within the limit, so only a running total catches it. The last row breaks the header limit
// instead: its value alone fills all 64 bytes.
TEST(ResponseDeserializeTest, LimitsAreConfigurable) {
  ReadLimits small{.max_header_bytes = 64, .max_body_bytes = 4};
  const std::string cases[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n123\r\n2\r\n45\r\n0\r\n\r\n",
      "HTTP/1.0 200 OK\r\n\r\n12345",
      "HTTP/1.1 200 OK\r\nX-Long: " + std::string(64, 'a') + "\r\n\r\n",
  };
  for (const auto& wire : cases) {
    StringReader reader(wire);
    ResponseResult got = responseDeserializeRaw(reader, small);
    EXPECT_NE(got.error.Text().find("too large"), std::string::npos) << wire << got.error.Text();
  }
}

}  // namespace
}  // namespace vmwp::protocol::http
