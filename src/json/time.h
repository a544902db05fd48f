// Times as the JSON records carry them: RFC 3339 in UTC with up to nine
// fractional digits and trailing zeros dropped.
//
// `Time` adds the one value a system_clock time point cannot hold: the zero
// time, 0001-01-01T00:00:00Z, which records use for "never set". A default
// constructed Time is that zero time; any other Time wraps a time point
// (nanosecond precision, years 1678 to 2262).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::json {

class Time {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  Time() = default;
  Time(TimePoint tp) : tp_(tp) {}  // NOLINT(google-explicit-constructor)
  static Time Now() { return Time(std::chrono::system_clock::now()); }

  bool IsZero() const { return !tp_.has_value(); }
  // The wrapped time point; the zero time gives TimePoint::min().
  TimePoint Point() const { return tp_ ? *tp_ : TimePoint::min(); }

  friend bool operator==(const Time&, const Time&) = default;

 private:
  std::optional<TimePoint> tp_;
};

// "2024-05-06T07:08:09.123Z" style text, without quotes.
std::string FormatRFC3339(std::chrono::system_clock::time_point tp);
std::string FormatRFC3339(const Time& t);

// Accepts RFC 3339 date-times with "Z" or a numeric offset and an optional
// fraction of up to nine digits. "0001-01-01T00:00:00Z" gives the zero time;
// other times outside the time point's range fail.
runtime::Result<Time> ParseRFC3339(std::string_view text);

}  // namespace vmwp::json
