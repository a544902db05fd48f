#include "protocol/http/http_response.h"

#include <cstdint>
#include <optional>

#include "protocol/http/chunked_body.h"
#include "protocol/http/header_syntax.h"
#include "runtime/strings.h"

namespace vmwp::protocol::http {
namespace {

constexpr const char* kHeaderTooLarge = "http: response header too large";

// Quotes at most 80 bytes of the offending text, so a peer's huge line cannot bloat the error
// message.
runtime::Error Malformed(std::string_view what, std::string_view line) {
  constexpr size_t kQuoteMax = 80;
  std::string quoted(line.substr(0, kQuoteMax));
  if (line.size() > kQuoteMax) quoted += "...";
  return runtime::Error::New("http: malformed " + std::string(what) + " \"" + quoted + "\"");
}

// "HTTP/1.1 200 OK"; the reason phrase may be empty or missing.
runtime::Error ParseStatusLine(std::string_view line, HTTPResponse& out) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return Malformed("HTTP response", line);
  std::string_view proto = line.substr(0, sp);
  if (proto != "HTTP/1.1" && proto != "HTTP/1.0") return Malformed("HTTP version", proto);
  std::string_view rest = line.substr(sp + 1);
  // substr clamps, so "20" yields two characters and fails the size test, while "2000" fails
  // because its fourth character is not a space.
  std::string_view code = rest.substr(0, 3);
  if (code.size() != 3 || (rest.size() > 3 && rest[3] != ' ')) {
    return Malformed("HTTP status code", rest);
  }
  int value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return Malformed("HTTP status code", code);
    value = value * 10 + (c - '0');
  }
  // Three digits can still be too small: "099" gives 99 and is refused, while 100 to 999 pass.
  if (value < 100) return Malformed("HTTP status code", code);
  out.proto = std::string(proto);
  out.status_code = value;
  // Index 4 skips the space after the code: "200 OK" gives "OK", and both "200" and "200 " give an
  // empty reason.
  out.reason = rest.size() > 4 ? std::string(rest.substr(4)) : std::string();
  return runtime::Error();
}

// Reads header lines up to the blank line. Lines that begin with a blank
// continue the previous field (obsolete folding) and are joined with one
// space, as RFC 9112 asks of recipients.
runtime::Error ReadFields(BufferedReader& reader, size_t budget, HTTPResponse& out) {
  for (;;) {
    if (budget == 0) return runtime::Error::New(kHeaderTooLarge);
    auto line = reader.ReadLine(budget, kHeaderTooLarge);
    if (!line.ok()) {
      // A stream that ends before the blank line has cut the head short, so the plain
      // end-of-stream error becomes the unexpected one.
      if (line.error().Text() == kEOF) return runtime::Error::New(kUnexpectedEOF);
      return line.error();
    }
    // The 2 accounts for the line end. The min keeps the unsigned budget from wrapping: with 10
    // left, a 9-byte line costs 11, leaves 0, and the next round fails.
    budget -= std::min(budget, line->size() + 2);
    if (line->empty()) return runtime::Error();
    if (!IsValidFieldValue(*line)) return Malformed("MIME header line", *line);
    if (line->front() == ' ' || line->front() == '\t') {
      // A continuation needs a field to continue, and back() on an empty vector would be
      // undefined.
      if (out.fields.empty()) return Malformed("MIME header line", *line);
      std::string_view more = runtime::TrimBlanks(*line);
      auto& value = out.fields.back().second;
      // A value "a" followed by the line "\t b" becomes "a b"; an empty value takes the
      // continuation without a leading space.
      if (!more.empty()) value += value.empty() ? std::string(more) : " " + std::string(more);
      continue;
    }
    size_t colon = line->find(':');
    if (colon == std::string::npos) return Malformed("MIME header line", *line);
    std::string_view name = std::string_view(*line).substr(0, colon);
    // The name is not trimmed first, so "Name : x" is refused: a space is not a token character.
    if (!IsToken(name)) return Malformed("MIME header line", *line);
    out.fields.emplace_back(
        CanonicalHeaderKey(name),
        std::string(runtime::TrimBlanks(std::string_view(*line).substr(colon + 1))));
  }
}

// Digits only: no sign, no spaces inside, no overflow.
std::optional<uint64_t> ParseLength(std::string_view s) {
  s = runtime::TrimBlanks(s);
  // Nineteen digits reach at most 9999999999999999999, below the uint64_t limit of about 1.8e19,
  // so the loop cannot overflow. Leading zeros count towards the 19.
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

enum class Framing { kNone, kLength, kChunked, kUntilClose };

struct BodyPlan {
  Framing framing = Framing::kUntilClose;
  uint64_t length = 0;
};

// Chooses how the body ends from the status and fields. With neither a transfer coding nor a
// length, the default stands and the body runs to the end of the stream.
runtime::Result<BodyPlan> PlanBody(const HTTPResponse& r) {
  BodyPlan plan;
  // 1xx, 204 and 304 answers never carry a body, whatever they declare.
  if (r.status_code < 200 || r.status_code == 204 || r.status_code == 304) {
    plan.framing = Framing::kNone;
    return plan;
  }
  bool chunked = false;
  // A view into r.fields, valid because r outlives this call and is not changed.
  std::optional<std::string_view> length_text;
  for (const auto& [name, value] : r.fields) {
    // Exact comparison is enough because ReadFields stored the names in canonical form.
    if (name == "Transfer-Encoding") {
      // Only a single "chunked" is accepted; "gzip, chunked" or a second Transfer-Encoding field
      // is an error.
      if (!runtime::EqualFold(runtime::TrimBlanks(value), "chunked") || chunked) {
        return runtime::Error::New("http: unsupported transfer encoding \"" + value + "\"");
      }
      chunked = true;
    } else if (name == "Content-Length") {
      // Repeated lengths pass when their text is equal: "5" twice is fine, but "5" and "05"
      // conflict. This holds even when chunking later wins.
      if (length_text && runtime::TrimBlanks(*length_text) != runtime::TrimBlanks(value)) {
        return runtime::Error::New("http: message cannot contain multiple Content-Length headers");
      }
      length_text = value;
    }
  }
  // Chunking wins over a declared length: the length of a chunked message is
  // meaningless and trusting it is how responses get smuggled.
  if (chunked) {
    plan.framing = Framing::kChunked;
  } else if (length_text) {
    auto n = ParseLength(*length_text);
    if (!n)
      return runtime::Error::New("http: bad Content-Length \"" + std::string(*length_text) + "\"");
    plan.framing = Framing::kLength;
    plan.length = *n;
  }
  return plan;
}

// Whether a Connection field names the "close" option; its value is a
// comma-separated list of case-insensitive tokens.
bool AsksToClose(const HTTPResponse& r) {
  for (const auto& [name, value] : r.fields) {
    if (name != "Connection") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      if (runtime::EqualFold(runtime::TrimBlanks(rest.substr(0, comma)), "close")) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

runtime::Error ReadUntilClose(BufferedReader& reader, size_t max, std::string& out) {
  char tmp[8192];
  for (;;) {
    auto got = reader.Read(tmp, sizeof tmp);
    if (!got.ok()) return got.error();
    if (*got == 0) return runtime::Error();
    // out starts empty and never grows past max, so the subtraction cannot wrap. With max 10 and 8
    // bytes held, a 3-byte read exceeds the 2 left and fails without being appended.
    if (*got > max - out.size()) return runtime::Error::New("http: response body too large");
    out.append(tmp, *got);
  }
}

}  // namespace

runtime::Result<HTTPResponse> ReadHTTPResponse(BufferedReader& reader, const ReadLimits& limits) {
  HTTPResponse out;
  size_t budget = limits.max_header_bytes;
  auto status = reader.ReadLine(budget, kHeaderTooLarge);
  if (!status.ok()) return status.error();
  budget -= std::min(budget, status->size() + 2);
  if (auto err = ParseStatusLine(*status, out)) return err;
  if (auto err = ReadFields(reader, budget, out)) return err;

  auto plan = PlanBody(out);
  if (!plan.ok()) return plan.error();
  switch (plan->framing) {
    case Framing::kNone:
      break;
    case Framing::kLength:
      if (plan->length > limits.max_body_bytes) {
        out.body_error = runtime::Error::New("http: response body too large");
        break;
      }
      out.body_error = reader.ReadFull(static_cast<size_t>(plan->length), out.body);
      break;
    case Framing::kChunked:
      out.body_error =
          ReadChunkedBody(reader, limits.max_body_bytes, limits.max_header_bytes, out.body);
      break;
    case Framing::kUntilClose:
      out.body_error = ReadUntilClose(reader, limits.max_body_bytes, out.body);
      break;
  }
  out.keep_alive = plan->framing != Framing::kUntilClose && !out.body_error &&
                   out.proto == "HTTP/1.1" && !AsksToClose(out);
  return out;
}

}  // namespace vmwp::protocol::http
