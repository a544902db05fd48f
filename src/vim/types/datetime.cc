/*
 * Parses an XML dateTime into a system clock time in UTC. One cursor moves through the trimmed
 * text: date, time of day, fraction, then an optional zone. Ranges are checked only once the whole
 * text has matched, and the parts are then summed as durations. Errors quote the text as it was
 * passed in, before trimming.
 */
#include "vim/types/datetime.h"

#include <cstdint>
#include <string>

#include "runtime/civil_time.h"
#include "runtime/strings.h"

namespace vmwp::vim::types {

runtime::Result<Time> ParseDateTime(std::string_view text) {
  using runtime::ReadByte;
  using runtime::ReadDigits;
  auto fail = [&] { return runtime::Error::New("invalid dateTime \"" + std::string(text) + "\""); };
  const std::string_view s = runtime::TrimSpace(text);

  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool negative_year = !s.empty() && s[0] == '-';
  if (negative_year) ++pos;
  // Years may have more than four digits; read until the dash.
  size_t year_start = pos;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  // The digit count is checked before the conversion: at most six digits means at most 999999,
  // which cannot overflow an int.
  if (pos - year_start < 4 || pos - year_start > 6) return fail();
  for (size_t i = year_start; i < pos; ++i) year = year * 10 + (s[i] - '0');
  if (negative_year) year = -year;
  if (!ReadByte(s, pos, '-') || !ReadDigits(s, pos, 2, month) || !ReadByte(s, pos, '-') ||
      !ReadDigits(s, pos, 2, day) || !ReadByte(s, pos, 'T') || !ReadDigits(s, pos, 2, hour) ||
      !ReadByte(s, pos, ':') || !ReadDigits(s, pos, 2, minute) || !ReadByte(s, pos, ':') ||
      !ReadDigits(s, pos, 2, second)) {
    return fail();
  }
  int64_t ns = 0;
  if (!runtime::ReadFraction(s, pos, ns)) return fail();
  const std::chrono::nanoseconds fraction(ns);
  std::chrono::minutes offset{0};
  if (pos < s.size()) {
    char c = s[pos];
    if (c == 'Z') {
      ++pos;
    } else if (c == '+' || c == '-') {
      ++pos;
      int oh = 0, om = 0;
      if (!ReadDigits(s, pos, 2, oh) || !ReadByte(s, pos, ':') || !ReadDigits(s, pos, 2, om) ||
          oh > 14 || om > 59) {
        return fail();
      }
      // For +05:30 this is 5 * 60 + 30 = 330 minutes. It is subtracted at the end, so
      // 10:15:30+05:30 becomes 04:45:30 UTC.
      offset = std::chrono::minutes(oh * 60 + om);
      if (c == '-') offset = -offset;
    } else {
      return fail();
    }
  }
  // Anything left after the zone makes the text invalid.
  if (pos != s.size()) return fail();

  // 24:00:00 is the end of the day in XML Schema; other out-of-range parts
  // are errors.
  bool end_of_day = hour == 24 && minute == 0 && second == 0 && fraction.count() == 0;
  // Hour 24 needs no special sum: 2024-03-01T24:00:00 adds 24 hours to the date and gives midnight
  // on March 2.
  if ((hour > 23 && !end_of_day) || minute > 59 || second > 60) return fail();
  const auto date =
      runtime::CivilDays(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  if (!date) return fail();
  // The clock counts nanoseconds in 64 bits: about 1678 to 2262.
  if (year < 1678 || year > 2261) {
    // Whole years leave room for the zone offset: 1678-01-01T00:00:00+14:00 is 10:00 on 1677-12-31
    // in UTC, still within 64-bit nanoseconds, which begin in September 1677.
    return runtime::Error::New("dateTime \"" + std::string(text) + "\" out of range");
  }
  // A leap second is folded into the next one; the clock cannot hold it.
  auto tp = *date + std::chrono::hours(hour) + std::chrono::minutes(minute) +
            std::chrono::seconds(second) + fraction - offset;
  return Time(std::chrono::time_point_cast<Time::duration>(tp));
}

}  // namespace vmwp::vim::types
