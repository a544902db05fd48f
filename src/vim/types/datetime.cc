#include "vim/types/datetime.h"

#include <cstdint>
#include <string>

namespace vmwp::vim::types {

namespace {

// Reads exactly `n` digits at `pos`, advancing it.
bool Digits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

runtime::Result<Time> ParseDateTime(std::string_view text) {
  auto fail = [&] { return runtime::Error::New("invalid dateTime \"" + std::string(text) + "\""); };
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
    s.remove_suffix(1);

  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool negative_year = !s.empty() && s[0] == '-';
  if (negative_year) ++pos;
  // Years may have more than four digits; read until the dash.
  size_t year_start = pos;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  if (pos - year_start < 4 || pos - year_start > 6) return fail();
  for (size_t i = year_start; i < pos; ++i) year = year * 10 + (s[i] - '0');
  if (negative_year) year = -year;
  if (!Expect(s, pos, '-') || !Digits(s, pos, 2, month) || !Expect(s, pos, '-') ||
      !Digits(s, pos, 2, day) || !Expect(s, pos, 'T') || !Digits(s, pos, 2, hour) ||
      !Expect(s, pos, ':') || !Digits(s, pos, 2, minute) || !Expect(s, pos, ':') ||
      !Digits(s, pos, 2, second)) {
    return fail();
  }
  std::chrono::nanoseconds fraction{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t ns = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (pos - start < 9) ns = ns * 10 + (s[pos] - '0');
      ++pos;
    }
    size_t n = pos - start;
    if (n == 0) return fail();
    for (size_t i = n; i < 9; ++i) ns *= 10;
    fraction = std::chrono::nanoseconds(ns);
  }
  std::chrono::minutes offset{0};
  if (pos < s.size()) {
    char c = s[pos];
    if (c == 'Z') {
      ++pos;
    } else if (c == '+' || c == '-') {
      ++pos;
      int oh = 0, om = 0;
      if (!Digits(s, pos, 2, oh) || !Expect(s, pos, ':') || !Digits(s, pos, 2, om) || oh > 14 ||
          om > 59) {
        return fail();
      }
      offset = std::chrono::minutes(oh * 60 + om);
      if (c == '-') offset = -offset;
    } else {
      return fail();
    }
  }
  if (pos != s.size()) return fail();

  // 24:00:00 is the end of the day in XML Schema; other out-of-range parts
  // are errors.
  bool end_of_day = hour == 24 && minute == 0 && second == 0 && fraction.count() == 0;
  if ((hour > 23 && !end_of_day) || minute > 59 || second > 60) return fail();
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                  std::chrono::day(day)};
  if (!ymd.ok()) return fail();
  // The clock counts nanoseconds in 64 bits: about 1678 to 2262.
  if (year < 1678 || year > 2261) {
    return runtime::Error::New("dateTime \"" + std::string(text) + "\" out of range");
  }
  // A leap second is folded into the next one; the clock cannot hold it.
  auto tp = std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
            std::chrono::seconds(second) + fraction - offset;
  return Time(std::chrono::time_point_cast<Time::duration>(tp));
}

}  // namespace vmwp::vim::types
