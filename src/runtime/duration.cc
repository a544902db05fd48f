/*
 * Converts between duration text and a signed 64-bit count of nanoseconds. Parsing eats the text
 * from the front: each round takes a whole number, an optional fraction and a unit, scales them to
 * nanoseconds and adds them to a running total. Formatting goes the other way and fills a buffer
 * from its end, smallest unit first. Both work on an unsigned magnitude and apply the sign last,
 * because the most negative count has no positive counterpart in int64.
 */
#include "runtime/duration.h"

#include <cstdint>

namespace vmwp::runtime {
namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|

// The time package's own quoting: printable ASCII stays, '"' and '\\' get a
// backslash, every other byte (control or part of a non-ASCII character)
// becomes \xNN.
std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // The bytes are read as unsigned so that those from 0x80 up compare correctly and index kHex
  // within its bounds.
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

Error Invalid(std::string_view orig) {
  return Error::New("time: invalid duration " + Quote(orig));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Consumes [0-9]*; false on overflow past 2^63.
bool LeadingInt(std::string_view& s, uint64_t& x) {
  size_t i = 0;
  x = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Checked before multiplying, so x * 10 plus a digit cannot wrap uint64; the check after it
    // catches the few values just past 2^63.
    if (x > kMaxMagnitude / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kMaxMagnitude) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Consumes [0-9]* after a decimal point; digits beyond int64 precision are
// skipped rather than rejected.
void LeadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  size_t i = 0;
  x = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Later digits are still consumed, so the unit is found after them, but x and scale stay
    // frozen together and their ratio holds.
    if (overflow) continue;
    if (x > (kMaxMagnitude - 1) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kMaxMagnitude) {
      overflow = true;
      continue;
    }
    x = y;
    // Counts only the digits kept in x: ".25" gives x = 25 and scale = 100.
    scale *= 10;
  }
  s.remove_prefix(i);
}

bool UnitValue(std::string_view u, uint64_t& unit) {
  struct Entry {
    std::string_view name;
    uint64_t ns;
  };
  static constexpr Entry kUnits[] = {
      {"ns", 1},
      {"us", 1000},
      {"\u00b5s", 1000},  // micro sign
      {"\u03bcs", 1000},  // Greek small letter mu
      {"ms", 1000000},
      {"s", 1000000000},
      {"m", uint64_t{60} * 1000000000},
      {"h", uint64_t{3600} * 1000000000},
  };
  for (const Entry& e : kUnits) {
    if (e.name == u) {
      unit = e.ns;
      return true;
    }
  }
  return false;
}

// Writes the fraction of v / 10^prec before `end` without trailing zeros (and
// without the point when the fraction is zero); returns v / 10^prec.
uint64_t FormatFraction(char* buf, int& w, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    // Digits come out last first, so zeros are dropped only until the first nonzero digit; after
    // that they are significant and must be printed.
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return v;
}

void FormatInt(char* buf, int& w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const std::string_view orig = text;
  std::string_view s = text;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is removed, so "-0" and "+0" need no unit either.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return Invalid(orig);
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return Invalid(orig);
    uint64_t v = 0;
    size_t before = s.size();
    if (!LeadingInt(s, v)) return Invalid(orig);
    bool pre = before != s.size();

    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      LeadingFraction(s, f, scale);
      post = at != s.size();
    }
    if (!pre && !post) return Invalid(orig);  // "." or ".s"

    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
    // The unit runs up to the next digit or point, so "1" and "1.2.3s" both end up here with an
    // empty one.
    if (i == 0) return Error::New("time: missing unit in duration " + Quote(orig));
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = 0;
    if (!UnitValue(u, unit)) {
      return Error::New("time: unknown unit " + Quote(u) + " in duration " + Quote(orig));
    }
    // Dividing first keeps the product below from wrapping; unit is at least 1 for each table
    // entry.
    if (v > kMaxMagnitude / unit) return Invalid(orig);
    v *= unit;
    // For "1.5h", f is 5 and scale 10, so 1800000000000 is added to the 3600000000000 from the
    // whole hour.
    if (f > 0) {
      // A double keeps fractions of an hour exact to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return Invalid(orig);
    }
    d += v;
    if (d > kMaxMagnitude) return Invalid(orig);
  }
  if (neg) return std::chrono::nanoseconds(static_cast<int64_t>(0 - d));
  // Only a negative duration may reach a magnitude of 2^63; a positive one stops one short of it.
  if (d > kMaxMagnitude - 1) return Invalid(orig);
  return std::chrono::nanoseconds(static_cast<int64_t>(d));
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  // Longest text: "-2562047h47m16.854775808s".
  char buf[32];
  // Index of the first character written so far; it moves down as text is put in front.
  int w = sizeof(buf);
  const int64_t n = d.count();
  const bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);

  if (u < 1000000000) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1000) {
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      // The two bytes are reserved together and stored in reading order, since UTF-8 must not be
      // reversed.
      w -= 2;
      buf[w] = '\xc2';  // U+00B5 micro sign
      buf[w + 1] = '\xb5';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = FormatFraction(buf, w, u, prec);
    FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // For 409600000000 this writes ".6" and leaves 409 seconds, which become 49 and then 6
    // minutes: "6m49.6s".
    u = FormatFraction(buf, w, u, 9);
    FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      FormatInt(buf, w, u % 60);
      u /= 60;
      // Hours are the largest unit: days vary in length.
      if (u > 0) {
        buf[--w] = 'h';
        FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof(buf) - w);
}

}  // namespace vmwp::runtime
