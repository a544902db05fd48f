// Calendar arithmetic and the small pieces every time format of the system is
// read and written with (RFC 3339 in JSON, xsd:dateTime in SOAP, RFC 1123 in
// the build metadata, the rotated log file stamps, Go's time.Time text).
// The arithmetic is chrono's proleptic Gregorian calendar; this module only
// adds the splitting into fields, the checks a parser needs and fixed-width
// digits. All times are UTC.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vmwp::runtime {

// A UTC instant as calendar fields.
struct CivilTime {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  int64_t nanos = 0;  // 0..999'999'999
};

// Splits t into calendar fields; times before 1970 split like any other
// (the fields never go negative).
CivilTime ToCivil(std::chrono::sys_time<std::chrono::nanoseconds> t);

// The day of a calendar date, or nullopt when the date does not exist
// (month 13, 31 April, 29 February outside leap years).
std::optional<std::chrono::sys_days> CivilDays(int year, unsigned month, unsigned day);

// The nanosecond instant of a second plus a fraction, or nullopt when it
// lies outside the about 584 years (1678 to 2262) a 64-bit count of
// nanoseconds holds.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> NanosInRange(
    std::chrono::sys_seconds s, int64_t nanos);

// "January" for 1; the first three letters are the short name.
std::string_view MonthName(unsigned month);

// "Sunday" for 0, as chrono::weekday numbers them.
std::string_view WeekdayName(unsigned weekday);

// Appends v in decimal, at least width digits with leading zeros; a negative
// v gets its '-' before the zeros.
void AppendZeroPadded(std::string& out, int64_t v, int width);

// Reads exactly n decimal digits at s[pos] and advances pos past them; false
// (pos unchanged) when fewer digits are there.
bool ReadDigits(std::string_view s, std::size_t& pos, std::size_t n, int& out);

// Reads an optional fraction of a second, "." and at least one digit, at
// s[pos] into nanos (digits past the ninth are dropped, not rounded). True
// when there is none or a whole one; false for a "." without digits.
bool ReadFraction(std::string_view s, std::size_t& pos, int64_t& nanos);

// Reads the byte c at s[pos] and advances pos; false when s[pos] is not c.
bool ReadByte(std::string_view s, std::size_t& pos, char c);

}  // namespace vmwp::runtime
