/*
 * Streams JSON into the caller's string, with no tree in between. Each value and key first passes
 * through BeforeValue, which decides on the comma and line break from two pieces of state: a stack
 * with one flag per open container, and a flag saying that a key was just written. Begin and End
 * calls push and pop that stack, so they must be balanced, and each Key must be followed by one
 * value. The first failure is kept, and later calls still append.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>

#include "runtime/utf8.h"

namespace vmwp::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80;
}

}  // namespace

void AppendQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  // Bytes from start up to i are a pending run that needs no change; it is copied in one append
  // when an escape or the end comes.
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!NeedsEscape(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t n = 1;
      const char32_t r = runtime::DecodeRune(s, i, n);
      if (runtime::InvalidRune(r, n)) {
        out->append(s.data() + start, i - start);
        out->append("\\ufffd");
        // Only one byte is skipped, so decoding resumes at the very next one and each bad byte
        // gets its own replacement.
        start = ++i;
        continue;
      }
      // U+2028 and U+2029 end lines in JavaScript.
      if (r == 0x2028 || r == 0x2029) {
        out->append(s.data() + start, i - start);
        out->append(r == 0x2028 ? "\\u2028" : "\\u2029");
        i += n;
        start = i;
        continue;
      }
      // A valid character stays in the pending run, so start does not move.
      i += n;
      continue;
    }
    out->append(s.data() + start, i - start);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 0xF]);
    }
    start = ++i;
  }
  out->append(s.data() + start, s.size() - start);
  out->push_back('"');
}

Writer::Writer(std::string* out, std::string_view indent) : out_(out), indent_(indent) {}

void Writer::Fail(runtime::Error err) {
  if (!error_) error_ = std::move(err);
}

void Writer::Newline(size_t depth) {
  out_->push_back('\n');
  for (size_t i = 0; i < depth; ++i) out_->append(indent_);
}

void Writer::BeforeValue() {
  // The key already placed the comma and line break, so its value only clears the flag.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // At the top level no separator is written, so successive values run together.
  if (empty_.empty()) return;
  if (!empty_.back()) out_->push_back(',');
  empty_.back() = false;
  if (!indent_.empty()) Newline(empty_.size());
}

void Writer::Open(char c) {
  // Must run before the push, so that the comma is judged by the parent container.
  BeforeValue();
  out_->push_back(c);
  empty_.push_back(true);
}

void Writer::Close(char c) {
  if (empty_.empty()) {
    Fail(runtime::Error::New("json: container closed that was never opened"));
    return;
  }
  bool wasEmpty = empty_.back();
  // Popped before the line break, so the closing bracket is indented at the parent's depth.
  empty_.pop_back();
  if (!wasEmpty && !indent_.empty()) Newline(empty_.size());
  out_->push_back(c);
}

void Writer::BeginObject() {
  Open('{');
}
void Writer::EndObject() {
  Close('}');
}
void Writer::BeginArray() {
  Open('[');
}
void Writer::EndArray() {
  Close(']');
}

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendQuoted(out_, key);
  out_->push_back(':');
  if (!indent_.empty()) out_->push_back(' ');
  afterKey_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(out_, s);
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_->append(b ? "true" : "false");
}

void Writer::Null() {
  BeforeValue();
  out_->append("null");
}

void Writer::Int(int64_t v) {
  BeforeValue();
  // The longest int64_t or uint64_t text has 20 characters, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, r.ptr);
}

void Writer::Uint(uint64_t v) {
  BeforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, r.ptr);
}

namespace {

// Plain notation between 1e-6 and 1e21, exponent notation outside, with the
// exponent's leading zero dropped ("1e-7", not "1e-07").
template <class F>
void AppendFloat(std::string* out, F v) {
  char buf[64];
  F a = std::fabs(v);
  // Zero is excluded because it would pass as smaller than 1e-6. The bounds are converted to F:
  // the float nearest 1e-6 lies slightly below the double 1e-6 and would otherwise get an
  // exponent.
  bool exp = a != 0 && (a < F(1e-6) || a >= F(1e21));
  auto r = exp ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
               : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  size_t n = static_cast<size_t>(r.ptr - buf);
  // to_chars writes at least two exponent digits. "1e-07" has n = 5, so the 7 moves over the 0 and
  // n becomes 4; "1e-10" and "1e+21" stay as they are.
  if (exp && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out->append(buf, n);
}

}  // namespace

void Writer::Double(double v) {
  // Fails before BeforeValue, so nothing is appended; after a Key, the member is left without a
  // value.
  if (!std::isfinite(v)) {
    Fail(runtime::Error::New("json: unsupported value: " +
                             std::string(std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"))));
    return;
  }
  BeforeValue();
  AppendFloat(out_, v);
}

void Writer::Float(float v) {
  if (!std::isfinite(v)) {
    Double(v);
    return;
  }
  BeforeValue();
  // Kept as a float so that 0.1f prints "0.1"; widened to double it would print
  // "0.10000000149011612".
  AppendFloat(out_, v);
}

void Writer::Raw(std::string_view encoded) {
  // The text is not checked, so it must be one complete JSON value.
  BeforeValue();
  out_->append(encoded);
}

}  // namespace vmwp::json
