/*
 * Reads a request in three steps: ReadRequestHead parses the request line and header fields and
 * settles how the body is framed, ReadRequestBody uses that head to read the bytes, and ToRequest
 * converts both without touching the connection. The first two need the same reader, in that
 * order, because the body starts where the head's blank line ended. Failures while reading go out
 * twice, as the returned error and as a ReadFailure with the status to answer; ToRequest reports
 * only an error.
 */
#include "server/request_reader.h"

#include "protocol/header_keys.h"
#include "protocol/http/chunked_body.h"
#include "protocol/http/header_syntax.h"
#include "runtime/strings.h"

namespace vmwp::server {
namespace {

using runtime::EqualFold;
using runtime::TrimBlanks;

constexpr const char* kHeadTooLarge = "http: request header too large";

// Writes through failure without testing it, so callers must pass a valid pointer; on success it
// is left untouched.
runtime::Error Fail(ReadFailure* failure, int status, std::string text) {
  runtime::Error err = runtime::Error::New(std::move(text));
  *failure = {status, err};
  return err;
}

bool ParseLength(std::string_view text, size_t* out) {
  // Eighteen digits, at most 999999999999999999, fit a 64-bit size_t, so the loop cannot wrap.
  // Empty text and signs are refused, and the result is written only on success.
  if (text.empty() || text.size() > 18) return false;
  size_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  *out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query-string decoding: '+' is a blank, %XX a byte.
runtime::Result<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must exist: in "%41" i + 2 is 2, below the size 3, while "%4" fails. "%41"
      // then gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= s.size()) return runtime::Error::New("invalid URL escape");
      int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return runtime::Error::New("invalid URL escape");
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

runtime::Result<RequestHead> ReadRequestHead(protocol::http::BufferedReader& reader,
                                             const RequestLimits& limits, ReadFailure* failure) {
  size_t budget = limits.max_header_bytes;
  auto line = reader.ReadLine(budget, kHeadTooLarge);
  if (!line.ok()) {
    // A peer that connects and leaves gets no answer: there is no one to read it.
    if (line.error().Text() == protocol::http::kEOF) return Fail(failure, 0, "EOF");
    return Fail(failure, 400, line.error().Text());
  }
  // The 2 stands for the line ending. From 65536, "GET /x HTTP/1.1" (15 characters) leaves 65519;
  // min stops the unsigned value from wrapping below zero.
  budget -= std::min(budget, line->size() + 2);
  RequestHead head;
  size_t sp1 = line->find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : line->find(' ', sp1 + 1);
  if (sp2 == std::string::npos || line->find(' ', sp2 + 1) != std::string::npos) {
    return Fail(failure, 400, "http: malformed request line");
  }
  head.method = line->substr(0, sp1);
  head.target = line->substr(sp1 + 1, sp2 - sp1 - 1);
  std::string proto = line->substr(sp2 + 1);
  if (!protocol::http::IsToken(head.method) || head.target.empty() || head.target[0] != '/' ||
      !protocol::http::IsValidFieldValue(head.target)) {
    return Fail(failure, 400, "http: malformed request line");
  }
  if (proto != "HTTP/1.1" && proto != "HTTP/1.0") {
    return Fail(failure, 400, "http: unsupported protocol version");
  }

  bool has_length = false;
  for (;;) {
    // All lines share the budget, so many short fields reach the limit just as one long field
    // does.
    if (budget == 0) return Fail(failure, 400, kHeadTooLarge);
    auto field = reader.ReadLine(budget, kHeadTooLarge);
    if (!field.ok()) return Fail(failure, 400, field.error().Text());
    budget -= std::min(budget, field->size() + 2);
    if (field->empty()) break;
    size_t colon = field->find(':');
    if (colon == std::string::npos || !protocol::http::IsToken(field->substr(0, colon)) ||
        !protocol::http::IsValidFieldValue(*field)) {
      return Fail(failure, 400, "http: malformed header field");
    }
    std::string name = protocol::http::CanonicalHeaderKey(field->substr(0, colon));
    std::string value(TrimBlanks(std::string_view(*field).substr(colon + 1)));
    if (name == "Content-Length") {
      size_t n = 0;
      // A repeated length passes only if it equals the first; differing values would leave the end
      // of the body ambiguous.
      if (!ParseLength(value, &n) || (has_length && n != head.content_length)) {
        return Fail(failure, 400, "http: invalid Content-Length");
      }
      has_length = true;
      head.content_length = n;
    } else if (name == "Transfer-Encoding") {
      // A coding list such as "gzip, chunked" ends here, and so does a second field of this name.
      if (!EqualFold(value, "chunked") || head.chunked) {
        return Fail(failure, 501, "http: unsupported transfer encoding");
      }
      head.chunked = true;
    } else if (name == "Expect" && EqualFold(value, "100-continue")) {
      head.expects_continue = true;
    }
    head.fields.emplace_back(std::move(name), std::move(value));
  }
  // Both framings at once is the classic request-smuggling shape.
  if (head.chunked && has_length) {
    return Fail(failure, 400, "http: both Content-Length and Transfer-Encoding");
  }
  // A chunked head has length 0 here and passes; its limit is applied while the chunks are read.
  if (head.content_length > limits.max_body_bytes) {
    return Fail(failure, 413,
                "request body larger than " + std::to_string(limits.max_body_bytes) + " bytes");
  }
  return head;
}

runtime::Result<std::string> ReadRequestBody(protocol::http::BufferedReader& reader,
                                             const RequestHead& head, const RequestLimits& limits,
                                             ReadFailure* failure) {
  std::string body;
  if (head.chunked) {
    if (auto err = protocol::http::ReadChunkedBody(reader, limits.max_body_bytes,
                                                   limits.max_header_bytes, body)) {
      // The size case is told apart by its wording alone: changing that text in the chunk reader
      // would turn the 413 into a 400.
      if (err.Text().find("too large") != std::string::npos) {
        return Fail(failure, 413,
                    "request body larger than " + std::to_string(limits.max_body_bytes) + " bytes");
      }
      return Fail(failure, 400, err.Text());
    }
    return body;
  }
  if (auto err = reader.ReadFull(head.content_length, body)) {
    return Fail(failure, 400, err.Text());
  }
  return body;
}

runtime::Result<protocol::Request> ToRequest(const RequestHead& head, std::string body) {
  protocol::Request req;
  std::string_view target = head.target;
  size_t q = target.find('?');
  // Without '?', q is npos and substr takes the whole target. The path is kept undecoded, unlike
  // the parameters.
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
      size_t amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      // Skips the gap in "a=1&&a=2", which gives a the values 1 and 2; a key without '=' gets an
      // empty value.
      if (pair.empty()) continue;
      size_t eq = pair.find('=');
      auto key = Unescape(pair.substr(0, eq));
      auto value = Unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
      if (!key.ok()) return key.error();
      if (!value.ok()) return value.error();
      req.params[*key].push_back(*value);
    }
  }
  for (const auto& [name, value] : head.fields) req.headers.AddKeyValue(name, value);
  req.body = std::move(body);
  // Looked up in the headers just copied, so it has to follow the loop above.
  req.transaction_id = req.headers.GetKeyValue(protocol::kRequestID);
  return req;
}

}  // namespace vmwp::server
