/*
 * Checks the calendar helpers in both directions. Nanosecond counts go through ToCivil, then back
 * through CivilDays and NanosInRange, and have to come out unchanged. Refused dates and instants
 * show up as empty results, and the text helpers are checked for exact output and for where they
 * leave the read position.
 */
#include "runtime/civil_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace vmwp::runtime {
namespace {

using namespace std::chrono;

TEST(CivilTimeTest, SplitsAndJoinsAroundTheEpochAndLeapDays) {
  struct Case {
    int64_t ns;  // since 1970 UTC
    CivilTime want;
    bool joins = true;  // false: beyond what NanosInRange accepts
  };
  // At -1 the split floors instead of truncating: the second is 23:59:59 of the day before and
  // nanos counts up from it, 999'999'999, never negative. INT64_MIN floors to second -9223372037,
  // which no longer fits once multiplied to nanoseconds by itself.
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59, 999'999'999}},
      {951'782'400'000'000'000, {2000, 2, 29, 0, 0, 0, 0}},
      {1'136'214'245'000'000'007, {2006, 1, 2, 15, 4, 5, 7}},
      {INT64_MIN, {1677, 9, 21, 0, 12, 43, 145'224'192}, false},
      {INT64_MAX, {2262, 4, 11, 23, 47, 16, 854'775'807}, false},
  };
  for (const Case& c : cases) {
    const CivilTime t = ToCivil(sys_time<nanoseconds>(nanoseconds(c.ns)));
    EXPECT_EQ(std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanos),
              std::tie(c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute,
                       c.want.second, c.want.nanos))
        << c.ns;
    if (!c.joins) continue;
    const auto day = CivilDays(t.year, t.month, t.day);
    ASSERT_TRUE(day.has_value()) << c.ns;
    const auto back =
        NanosInRange(*day + hours(t.hour) + minutes(t.minute) + seconds(t.second), t.nanos);
    ASSERT_TRUE(back.has_value()) << c.ns;
    EXPECT_EQ(back->time_since_epoch().count(), c.ns);
  }
}

TEST(CivilTimeTest, RefusesDatesThatDoNotExistAndInstantsOutOfRange) {
  EXPECT_FALSE(CivilDays(2023, 2, 29));
  // 1900 divides by 100 but not by 400, so it has no leap day; 2000 has one.
  EXPECT_FALSE(CivilDays(1900, 2, 29));
  EXPECT_TRUE(CivilDays(2000, 2, 29));
  EXPECT_FALSE(CivilDays(2024, 4, 31));
  EXPECT_FALSE(CivilDays(2024, 13, 1));
  EXPECT_FALSE(CivilDays(2024, 0, 1));
  EXPECT_FALSE(CivilDays(2024, 1, 0));
  // An int64_t of nanoseconds runs out in April 2262, so 2263 fails while January 2262 fits.
  EXPECT_FALSE(NanosInRange(*CivilDays(2263, 1, 1), 0));
  EXPECT_FALSE(NanosInRange(*CivilDays(1, 1, 1), 0));
  EXPECT_TRUE(NanosInRange(*CivilDays(2262, 1, 1), 0));
}

TEST(CivilTimeTest, FixedWidthDigitsBothWays) {
  std::string out;
  AppendZeroPadded(out, 7, 3);
  out += ' ';
  // The sign is not counted in the width: -42 at width 4 gives "-0042". A number longer than the
  // width is kept whole.
  AppendZeroPadded(out, -42, 4);
  out += ' ';
  AppendZeroPadded(out, 12345, 2);
  out += ' ';
  AppendZeroPadded(out, INT64_MIN, 1);
  EXPECT_EQ(out, "007 -0042 12345 -9223372036854775808");

  std::size_t pos = 0;
  int v = 0;
  EXPECT_TRUE(ReadDigits("2024-", pos, 4, v));
  EXPECT_EQ(v, 2024);
  EXPECT_TRUE(ReadByte("2024-", pos, '-'));
  // The two reads before this moved pos to 5, the end of the text, so no digit is left.
  EXPECT_FALSE(ReadDigits("2024-", pos, 1, v));
  pos = 0;
  EXPECT_FALSE(ReadDigits("2a", pos, 2, v));
  EXPECT_EQ(pos, 0u);

  struct Frac {
    std::string_view in;
    bool ok;
    int64_t nanos;
    std::size_t end;
  };
  // Without a dot there is no fraction: success, zero, nothing consumed. Digits past the ninth are
  // consumed but dropped, hence end 11 for ten digits.
  const Frac fracs[] = {
      {"Z", true, 0, 0},
      {".5Z", true, 500'000'000, 2},
      {".1234567891Z", true, 123'456'789, 11},
      {".Z", false, 0, 0},
  };
  for (const Frac& f : fracs) {
    std::size_t at = 0;
    int64_t nanos = -1;
    EXPECT_EQ(ReadFraction(f.in, at, nanos), f.ok) << f.in;
    if (f.ok) {
      EXPECT_EQ(nanos, f.nanos) << f.in;
    }
    EXPECT_EQ(at, f.end) << f.in;
  }
}

TEST(CivilTimeTest, NamesOfMonthsAndWeekdays) {
  EXPECT_EQ(MonthName(1), "January");
  EXPECT_EQ(MonthName(12), "December");
  EXPECT_EQ(MonthName(13), "");
  EXPECT_EQ(WeekdayName(0), "Sunday");
  // c_encoding counts from Sunday as 0, the numbering WeekdayName is expected to use.
  EXPECT_EQ(WeekdayName(static_cast<unsigned>(weekday(sys_days(2006y / January / 2)).c_encoding())),
            "Monday");
}

}  // namespace
}  // namespace vmwp::runtime
