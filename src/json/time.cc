/*
 * Converts between time points and RFC 3339 text, with the zero time handled apart because year 1
 * lies outside the nanosecond range. Formatting splits the time point into civil fields and pads
 * them. Parsing moves one index through the text, subtracts the numeric offset to reach UTC, and
 * checks the range last.
 */
#include "json/time.h"

#include <cstdint>

#include "runtime/civil_time.h"

namespace vmwp::json {
namespace {

runtime::Error Bad(std::string_view text) {
  return runtime::Error::New("parsing time \"" + std::string(text) + "\": not an RFC 3339 time");
}

}  // namespace

std::string FormatRFC3339(std::chrono::system_clock::time_point tp) {
  const runtime::CivilTime t =
      runtime::ToCivil(std::chrono::time_point_cast<std::chrono::nanoseconds>(tp));
  std::string out;
  out.reserve(30);
  runtime::AppendZeroPadded(out, t.year, 4);
  out.push_back('-');
  runtime::AppendZeroPadded(out, t.month, 2);
  out.push_back('-');
  runtime::AppendZeroPadded(out, t.day, 2);
  out.push_back('T');
  runtime::AppendZeroPadded(out, t.hour, 2);
  out.push_back(':');
  runtime::AppendZeroPadded(out, t.minute, 2);
  out.push_back(':');
  runtime::AppendZeroPadded(out, t.second, 2);
  if (t.nanos != 0) {
    out.push_back('.');
    runtime::AppendZeroPadded(out, t.nanos, 9);
    // The nine padded digits lose their trailing zeros: 120000000 becomes ".120000000" and then
    // ".12". Since nanos is not zero, a nonzero digit stops the search before it reaches the
    // point.
    out.erase(out.find_last_not_of('0') + 1);
  }
  out.push_back('Z');
  return out;
}

std::string FormatRFC3339(const Time& t) {
  // This has to precede Point(), which would turn the zero time into TimePoint::min().
  if (t.IsZero()) return "0001-01-01T00:00:00Z";
  return FormatRFC3339(t.Point());
}

runtime::Result<Time> ParseRFC3339(std::string_view s) {
  using runtime::ReadByte;
  using runtime::ReadDigits;
  int y, mo, d, h, mi, sec;
  size_t i = 0;
  if (!ReadDigits(s, i, 4, y) || !ReadByte(s, i, '-') || !ReadDigits(s, i, 2, mo) ||
      !ReadByte(s, i, '-') || !ReadDigits(s, i, 2, d) ||
      !(ReadByte(s, i, 'T') || ReadByte(s, i, 't')) || !ReadDigits(s, i, 2, h) ||
      !ReadByte(s, i, ':') || !ReadDigits(s, i, 2, mi) || !ReadByte(s, i, ':') ||
      !ReadDigits(s, i, 2, sec)) {
    return Bad(s);
  }
  int64_t frac = 0;
  if (!runtime::ReadFraction(s, i, frac)) return Bad(s);
  std::chrono::seconds offset{0};
  const bool utc = ReadByte(s, i, 'Z') || ReadByte(s, i, 'z');
  if (!utc) {
    // Exactly six bytes such as "+05:30" must remain. The length test runs first, so s[i] is never
    // read past the end.
    if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-')) return Bad(s);
    const int sign = s[i++] == '-' ? -1 : 1;
    int oh, om;
    if (!ReadDigits(s, i, 2, oh) || !ReadByte(s, i, ':') || !ReadDigits(s, i, 2, om) || oh > 23 ||
        om > 59) {
      return Bad(s);
    }
    offset = sign * (std::chrono::hours(oh) + std::chrono::minutes(om));
  }
  if (i != s.size()) return Bad(s);
  const auto day = runtime::CivilDays(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  if (!day || h > 23 || mi > 59 || sec > 59) return Bad(s);
  // "12:00:00+02:00" is 10:00:00 UTC, hence the subtraction.
  const std::chrono::sys_seconds secs =
      *day + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(sec) - offset;
  static const std::chrono::sys_seconds kZero = *runtime::CivilDays(1, 1, 1);
  // Compared after the offset is applied, so "0001-01-01T02:00:00+02:00" is the zero time too. It
  // must come before the range check, which year 1 would fail.
  if (secs == kZero && frac == 0) return Time();
  const auto ns = runtime::NanosInRange(secs, frac);
  if (!ns) {
    return runtime::Error::New("parsing time \"" + std::string(s) + "\": year out of range");
  }
  return Time(std::chrono::time_point_cast<Time::TimePoint::duration>(*ns));
}

}  // namespace vmwp::json
