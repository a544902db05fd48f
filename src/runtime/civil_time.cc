/*
 * Splits UTC instants into calendar fields, checks dates and ranges on the way back, and supplies
 * the digit-level pieces for writing and parsing times. The readers share a cursor, pos, which
 * moves only past text they accept, so a parser can chain them and stop at the first false.
 */
#include "runtime/civil_time.h"

#include <array>
#include <limits>

namespace vmwp::runtime {

using namespace std::chrono;

CivilTime ToCivil(sys_time<nanoseconds> t) {
  // Whole seconds first: a day count in nanoseconds overflows near the ends
  // of the range, in seconds it never does.
  int64_t secs = t.time_since_epoch().count() / 1'000'000'000;
  int64_t nanos = t.time_since_epoch().count() % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 ns,
  // secs 0 and nanos -1 become -1 and 999,999,999, which is 1969-12-31 23:59:59.999999999.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  const sys_seconds s{seconds(secs)};
  // floor, not a truncating cast: second -1 belongs to day -1 at 23:59:59, not to day 0 with a
  // negative time.
  const sys_days days = floor<std::chrono::days>(s);
  const year_month_day ymd(days);
  const hh_mm_ss<seconds> tod(s - days);
  CivilTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<unsigned>(ymd.month());
  c.day = static_cast<unsigned>(ymd.day());
  c.hour = static_cast<unsigned>(tod.hours().count());
  c.minute = static_cast<unsigned>(tod.minutes().count());
  c.second = static_cast<unsigned>(tod.seconds().count());
  c.nanos = nanos;
  return c;
}

std::optional<sys_days> CivilDays(int y, unsigned m, unsigned d) {
  if (y < static_cast<int>(year::min()) || y > static_cast<int>(year::max())) return std::nullopt;
  const year_month_day ymd{year(y), month(m), day(d)};
  // Without this check the conversion would roll 31 April over to 1 May.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

std::optional<sys_time<nanoseconds>> NanosInRange(sys_seconds s, int64_t nanos) {
  // The limit is 9,223,372,035, one second short of the maximum, so adding a fraction of up to
  // 999,999,999 ns cannot overflow.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  const int64_t secs = s.time_since_epoch().count();
  if (secs > kLimit || secs < -kLimit) return std::nullopt;
  return sys_time<nanoseconds>(seconds(secs)) + nanoseconds(nanos);
}

std::string_view MonthName(unsigned m) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  return m >= 1 && m <= 12 ? kMonths[m - 1] : std::string_view();
}

std::string_view WeekdayName(unsigned wd) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return wd < 7 ? kDays[wd] : std::string_view();
}

void AppendZeroPadded(std::string& out, int64_t v, int width) {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    out += '-';
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
    // signed counterpart.
    u = 0 - u;
  }
  char buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  // The sign does not count toward width: -7 with width 4 gives "-0007".
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

bool ReadDigits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  // pos is compared first because s.size() - pos would wrap around if pos were past the end.
  if (pos > s.size() || s.size() - pos < n) return false;
  // Keep n at 9 or below, so that any digits fit an int.
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool ReadFraction(std::string_view s, std::size_t& pos, int64_t& nanos) {
  nanos = 0;
  if (pos >= s.size() || s[pos] != '.') return true;
  const std::size_t start = pos + 1;
  std::size_t i = start;
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (i - start < 9) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == start) return false;
  // Scales short fractions to nanoseconds: ".25" gives v = 25 and seven more factors of ten,
  // 250,000,000.
  for (std::size_t k = i - start; k < 9; ++k) v *= 10;
  pos = i;
  nanos = v;
  return true;
}

bool ReadByte(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace vmwp::runtime
