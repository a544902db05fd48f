// Answers a broken or hostile peer could send. Each must end in an error
// value, never a crash, a hang or an allocation the size the peer claimed.
#include <gtest/gtest.h>

#include "protocol/http/response_deserialize.h"
#include "protocol/http/string_reader.h"

namespace vmwp::protocol::http {
namespace {

struct Broken {
  const char* name;
  // A std::string, so that a row can hold a NUL byte or a long run built at start-up. The NUL row
  // passes an explicit length, because construction from a plain literal would stop at the NUL.
  std::string wire;
  const char* error_part;  // a piece of the expected error text
};

// Rows follow the order in which an answer is read: status line, header lines, Content-Length,
// transfer coding, chunks, trailer. Most rows damage one thing and keep the rest plausible, so the
// expected text shows which check fired. For example, "099" has three digits and fails on range
// alone, and in "chunk longer than declared" the size 2 covers "ab", leaving "c" where the line
// end has to be.
const Broken kBroken[] = {
    {"empty stream", "", "EOF"},
    {"no status code", "HTTP/1.1\r\n\r\n", "malformed HTTP response"},
    {"not http", "SSH-2.0-OpenSSH_9.2 Debian\r\n\r\n", "malformed HTTP version"},
    {"http/2", "HTTP/2 200 OK\r\n\r\n", "malformed HTTP version"},
    {"lower case proto", "http/1.1 200 OK\r\n\r\n", "malformed HTTP version"},
    {"short code", "HTTP/1.1 20 OK\r\n\r\n", "malformed HTTP status code"},
    {"long code", "HTTP/1.1 2000 OK\r\n\r\n", "malformed HTTP status code"},
    {"letters in code", "HTTP/1.1 2x0 OK\r\n\r\n", "malformed HTTP status code"},
    {"negative code", "HTTP/1.1 -20 OK\r\n\r\n", "malformed HTTP status code"},
    {"code below 100", "HTTP/1.1 099 OK\r\n\r\n", "malformed HTTP status code"},
    {"truncated status line", "HTTP/1.1 200 O", "unexpected EOF"},
    {"truncated head", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", "unexpected EOF"},
    {"header without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", "malformed MIME header"},
    {"space in name", "HTTP/1.1 200 OK\r\nBad Name: v\r\n\r\n", "malformed MIME header"},
    {"space before colon", "HTTP/1.1 200 OK\r\nName : v\r\n\r\n", "malformed MIME header"},
    {"empty name", "HTTP/1.1 200 OK\r\n: v\r\n\r\n", "malformed MIME header"},
    {"NUL in value", std::string("HTTP/1.1 200 OK\r\nA: b\0c\r\n\r\n", 26), "malformed MIME"},
    {"bare CR in value", "HTTP/1.1 200 OK\r\nA: b\rInjected: 1\r\n\r\n", "malformed MIME"},
    {"fold without field", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", "malformed MIME header"},
    {"status line too long", "HTTP/1.1 200 " + std::string(70000, 'k') + "\r\n\r\n",
     "header too large"},
    {"endless header", "HTTP/1.1 200 OK\r\nA: " + std::string(70000, 'v'), "header too large"},
    {"too many headers",
     [] {
       // Built in a lambda that is called on the spot, because the loop cannot be written as a
       // plain initialiser.
       std::string s = "HTTP/1.1 200 OK\r\n";
       // Each line is valid and only 6 bytes long, but 20000 of them make 120000 bytes. The limit
       // therefore has to apply to the head as a whole and not just to single lines.
       for (int i = 0; i < 20000; ++i) s += "A: b\r\n";
       // The blank line completes the head, which leaves its size as the only reason to refuse it.
       return s + "\r\n";
     }(),
     "header too large"},
    {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "bad Content-Length"},
    {"plus length", "HTTP/1.1 200 OK\r\nContent-Length: +1\r\n\r\nx", "bad Content-Length"},
    {"hex length", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", "bad Content-Length"},
    {"empty length", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", "bad Content-Length"},
    {"length with inner space", "HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n",
     "bad Content-Length"},
    {"overflowing length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
     "bad Content-Length"},
    {"length beyond limit", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n",
     "body too large"},
    {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
     "multiple Content-Length"},
    {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "unexpected EOF"},
    {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
     "unsupported transfer encoding"},
    {"doubled chunking",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
     "unsupported transfer encoding"},
    {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
     "invalid byte in chunk length"},
    {"negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n",
     "invalid byte in chunk length"},
    {"empty chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n",
     "empty chunk size"},
    {"overflowing chunk size",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1FFFFFFFFFFFFFFFF\r\n",
     "chunk length too large"},
    {"chunk beyond limit",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n", "body too large"},
    {"chunk size line too long",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(5000, 'e'),
     "chunk size line too long"},
    {"chunk longer than declared",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
     "malformed chunked encoding"},
    {"truncated chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
     "unexpected EOF"},
    {"missing last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
     "unexpected EOF"},
    {"missing trailer end",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nTrailer: x\r\n", "unexpected EOF"},
    {"endless trailer",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + std::string(70000, 't'),
     "trailer section too large"},
};

// The numeric rows come in pairs around 64 bits. Content-Length 9223372036854775807 is 2^63-1, so
// it can be parsed and is then refused as "body too large", while the 23-digit value cannot be
// represented and is a "bad Content-Length". Likewise sixteen F digits make a readable chunk size
// that is over the limit, and one more leading digit makes it "chunk length too large".
TEST(BrokenResponseTest, EveryBrokenAnswerIsAnErrorValue) {
  for (const auto& c : kBroken) {
    // A fresh reader for each row, so bytes left unread after one failure cannot reach the next
    // row.
    StringReader reader(c.wire);
    // No limits are passed, so the "too large" rows depend on the defaults: a head or trailer of
    // 70000 bytes has to be over them. If a default is raised past that, those rows must grow too.
    ResponseResult got = responseDeserializeRaw(reader);
    // Stops the whole test at the first row that is accepted, whereas a wrong text below is
    // reported and the loop goes on. The row name is printed in both cases, as the wire bytes may
    // be long or unprintable.
    ASSERT_TRUE(got.error) << c.name;
    EXPECT_NE(got.error.Text().find(c.error_part), std::string::npos)
        << c.name << ": " << got.error.Text();
  }
}

}  // namespace
}  // namespace vmwp::protocol::http
