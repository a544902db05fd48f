/*
 * Pins down the text form of durations from both sides: which spellings ParseDuration accepts and
 * their exact nanosecond count, the message for each refused one, and the single spelling
 * FormatDuration gives. The last test feeds formatted text back to the parser. Much of the tables
 * sits at the edges of int64_t, where the negative side reaches one nanosecond further than the
 * positive.
 */
#include "runtime/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace vmwp::runtime {
namespace {

using std::chrono::nanoseconds;

constexpr int64_t kSec = 1000000000;
constexpr int64_t kMin = 60 * kSec;
constexpr int64_t kHour = 60 * kMin;

TEST(ParseDurationTest, AcceptsGoGrammar) {
  struct Case {
    const char* text;
    int64_t want;
  };
  // Units may come in any order, and only zero may stand without one. 2^53 + 1 is the first whole
  // number a double cannot hold, so the integer part must not pass through floating point.
  // Nineteen threes of an hour fall a hair short of 1,200,000,000,000 ns but must still give the
  // full 20 minutes, whereas 0.8301034832854775807h, about 2988.3725398277 s, is cut to ...827 and
  // not rounded up. The minimum is written as a magnitude of 2^63, one more than a positive
  // int64_t holds, so the sign has to be considered before the range check.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"5s", 5 * kSec},
      {"30s", 30 * kSec},
      {"1478s", 1478 * kSec},
      {"-5s", -5 * kSec},
      {"+5s", 5 * kSec},
      {"300ms", 300000000},
      {"1.5h", 90 * kMin},
      {"-1.5h", -90 * kMin},
      {"2h45m", 2 * kHour + 45 * kMin},
      {"5.0s", 5 * kSec},
      {"5.6s", 5 * kSec + 600000000},
      {"5.s", 5 * kSec},
      {".5s", kSec / 2},
      {"1.004s", kSec + 4000000},
      {"100.00100s", 100 * kSec + 1000000},
      {"10ns", 10},
      {"11us", 11000},
      {"12\u00b5s", 12000},  // micro sign
      {"12\u03bcs", 12000},  // Greek mu
      {"13ms", 13000000},
      {"14s", 14 * kSec},
      {"15m", 15 * kMin},
      {"16h", 16 * kHour},
      {"3h30m", 3 * kHour + 30 * kMin},
      {"10.5s4m", 4 * kMin + 10 * kSec + 500000000},
      {"-2m3.4s", -(2 * kMin + 3 * kSec + 400000000)},
      {"1h2m3s4ms5us6ns", kHour + 2 * kMin + 3 * kSec + 4000000 + 5000 + 6},
      {"39h9m14.425s", 39 * kHour + 9 * kMin + 14 * kSec + 425000000},
      {"52763797000ns", 52763797000},
      // Fractions of an hour stay exact to the nanosecond.
      {"0.3333333333333333333h", 20 * kMin},
      {"9007199254740993ns", (int64_t{1} << 53) + 1},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"9223372036854775.807us", std::numeric_limits<int64_t>::max()},
      {"9223372036s854ms775us807ns", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775.808us", std::numeric_limits<int64_t>::min()},
      {"-2562047h47m16.854775808s", std::numeric_limits<int64_t>::min()},
      {"0.100000000000000000000h", 6 * kMin},
      {"0.830103483285477580700h", 49 * kMin + 48 * kSec + 372539827},
  };
  for (const Case& c : cases) {
    Result<nanoseconds> got = ParseDuration(c.text);
    // Has to stop the test here: reading the count of a failed Result would abort the process.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(got->count(), c.want) << c.text;
  }
}

TEST(ParseDurationTest, RejectsWithGoMessages) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A unit runs on to the next digit or dot, so "10 s" has the unit " s", blank included. Messages
  // quote the whole input even when a later part is at fault, as in "5m3", and show quotes and
  // non-ASCII bytes escaped; the raw strings hold those backslashes literally. "\xff" is split
  // from "ff" because a hex escape would swallow the following letters. Overflow can strike in the
  // digits alone (twenty nines), in the scaling (3000000h is about 1.08e22 ns) or only in the sum
  // (9223372036854ms775us808ns).
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {"10 s", R"(time: unknown unit " s" in duration "10 s")"},
      {"5m3", R"(time: missing unit in duration "5m3")"},
      {"--5s", R"(time: invalid duration "--5s")"},
      {"\x85\x85", R"(time: invalid duration "\x85\x85")"},
      {"\xff"
       "ff",
       R"(time: invalid duration "\xffff")"},
      {"hello \xffworld", R"(time: invalid duration "hello \xffworld")"},
      {"1\u00b5", R"(time: unknown unit "\xc2\xb5" in duration "1\xc2\xb5")"},
      {"3\"s", R"(time: unknown unit "\"s" in duration "3\"s")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"9223372036854ms775us808ns", R"(time: invalid duration "9223372036854ms775us808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
  };
  for (const Case& c : cases) {
    Result<nanoseconds> got = ParseDuration(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST(FormatDurationTest, CanonicalText) {
  struct Case {
    int64_t ns;
    const char* want;
  };
  // Below one second a single unit is used, with a fraction if needed: 1100 gives 1.1µs. From one
  // second on, every unit below the largest is written even when zero, so two hours read "2h0m0s".
  // Trailing zeros of a fraction are dropped. The minimum cannot be negated within int64_t, yet
  // its digits must end in 808.
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1100, "1.1\u00b5s"},
      {1500, "1.5\u00b5s"},
      {2200000, "2.2ms"},
      {100000000, "100ms"},
      {1600000000, "1.6s"},
      {3 * kSec, "3s"},
      {4 * kMin, "4m0s"},
      {5 * kMin, "5m0s"},
      {10 * kMin, "10m0s"},
      {6 * kMin + 49 * kSec + 600000000, "6m49.6s"},
      {4 * kMin + 5 * kSec + 1, "4m5.000000001s"},
      {5 * kHour + 6 * kMin + 7 * kSec + 1000000, "5h6m7.001s"},
      {2 * kHour, "2h0m0s"},
      {8 * kMin + 1, "8m0.000000001s"},
      {-1, "-1ns"},
      {-90 * kSec, "-1m30s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.want) << c.ns;
  }
}

TEST(FormatDurationTest, RoundTripsThroughParse) {
  // 1234 travels as "1.234µs", so the parser has to take the same micro sign the formatter writes.
  // Only the value has to survive, since many spellings share one value.
  const int64_t values[] = {0,
                            7,
                            1234,
                            5678901,
                            1600000000,
                            409600000000,
                            7 * kHour + 1,
                            -3 * kMin,
                            std::numeric_limits<int64_t>::min()};
  for (int64_t v : values) {
    Result<nanoseconds> back = ParseDuration(FormatDuration(nanoseconds(v)));
    ASSERT_TRUE(back.ok()) << v;
    EXPECT_EQ(back->count(), v);
  }
}

}  // namespace
}  // namespace vmwp::runtime
