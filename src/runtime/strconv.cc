/*
 * Turns text into 64-bit integers and booleans, reporting bad input as an error Result. ParseUint
 * and ParseInt share ParseUnsigned, which picks the base, accumulates the digits and then checks
 * underscore placement; ParseInt strips the sign first and checks the signed range afterwards. The
 * untouched input travels alongside the digits, so messages quote what the caller passed.
 */
#include "runtime/strconv.h"

#include <limits>
#include <string>

#include "runtime/strings.h"

namespace vmwp::runtime {
namespace {

Error SyntaxError(const char* fn, std::string_view s) {
  return Error::New(std::string("strconv.") + fn + ": parsing \"" + std::string(s) +
                    "\": invalid syntax");
}

Error RangeError(const char* fn, std::string_view s) {
  return Error::New(std::string("strconv.") + fn + ": parsing \"" + std::string(s) +
                    "\": value out of range");
}

// Underscores may only separate digits (a base prefix counts as a digit).
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (ToLower(s[1]) == 'b' || ToLower(s[1]) == 'o' || ToLower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, so "0x_1f" passes while "_1" and "1__2" fail.
    saw = '0';
    hex = ToLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = ToLower(s[i]);
    if ((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Unsigned digits with the base taken from the prefix: 0x, 0o, 0b, or a
// bare leading 0 for octal. `fn` and `orig` name the caller in errors.
Result<uint64_t> ParseUnsigned(std::string_view s, const char* fn, std::string_view orig) {
  if (s.empty()) return SyntaxError(fn, orig);
  int base = 10;
  if (s[0] == '0') {
    // At least one character must follow the prefix. A bare "0x" falls through to octal, where 'x'
    // is rejected as digit 33, and a lone "0" leaves no digits and yields 0.
    if (s.size() >= 3 && ToLower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && ToLower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && ToLower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  bool overflow = false;
  for (char c : s) {
    int d;
    char l = ToLower(c);
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (l >= 'a' && l <= 'z') {
      d = l - 'a' + 10;
    } else {
      return SyntaxError(fn, orig);
    }
    if (d >= base) return SyntaxError(fn, orig);
    // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10 with n =
    // 1844674407370955161, a next digit of 5 just fits and 6 overflows.
    if (n > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) /
                static_cast<uint64_t>(base)) {
      // Scanning goes on, so a bad character later in the text gives a syntax error rather than a
      // range error.
      overflow = true;
      continue;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Needs the original text: "0_7" has lost its leading 0 here, and "_7" alone would be refused.
  if (underscores && !UnderscoreOK(orig)) return SyntaxError(fn, orig);
  if (overflow) return RangeError(fn, orig);
  return n;
}

}  // namespace

Result<uint64_t> ParseUint(std::string_view s) {
  return ParseUnsigned(s, "ParseUint", s);
}

Result<int64_t> ParseInt(std::string_view s) {
  if (s.empty()) return SyntaxError("ParseInt", s);
  bool neg = false;
  std::string_view digits = s;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  Result<uint64_t> u = ParseUnsigned(digits, "ParseInt", s);
  if (!u.ok()) return u.error();
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (!neg && *u >= kCutoff) return RangeError("ParseInt", s);
  // The negative side reaches one further, so 2^63 itself is allowed here.
  if (neg && *u > kCutoff) return RangeError("ParseInt", s);
  // Negating while unsigned avoids signed overflow: 5 becomes 2^64 - 5, which converts to -5, and
  // 2^63 converts to the smallest int64_t.
  return neg ? static_cast<int64_t>(0 - *u) : static_cast<int64_t>(*u);
}

Result<bool> ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return SyntaxError("ParseBool", s);
}

}  // namespace vmwp::runtime
