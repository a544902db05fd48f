/*
 * Checks the integer and boolean parsers against Go's rules for prefixes, underscores and
 * spellings, including the exact error text, which names the parser and quotes the input.
 */
#include "runtime/strconv.h"

#include <gtest/gtest.h>

#include <limits>

namespace vmwp::runtime {
namespace {

TEST(StrconvTest, ParseIntTakesTheBaseFromThePrefix) {
  struct Case {
    std::string_view in;
    int64_t want;
    std::string_view err;  // empty: parses
  };
  // A bare leading zero means octal, so 017 is 1*8+7 = 15 and 08 fails because 8 is no octal
  // digit. Underscores may stand between digits or right after a prefix, but not doubled or in
  // front. The int64_t limits are uneven: 9223372036854775808 parses with a minus sign and
  // overflows without one.
  const Case cases[] = {
      {"42", 42, ""},
      {"-0x1F", -31, ""},
      {"+0o17", 15, ""},
      {"017", 15, ""},
      {"0b101", 5, ""},
      {"1_000", 1000, ""},
      {"0x_1F", 31, ""},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), ""},
      {"9223372036854775808", 0,
       "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"", 0, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"08", 0, "strconv.ParseInt: parsing \"08\": invalid syntax"},
      {"1__0", 0, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"_1", 0, "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {" 1", 0, "strconv.ParseInt: parsing \" 1\": invalid syntax"},
  };
  for (const Case& c : cases) {
    Result<int64_t> r = ParseInt(c.in);
    // ASSERT is needed before the value or error is read, since a Result holds one or the other.
    if (c.err.empty()) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
}

TEST(StrconvTest, ParseUintRefusesSignsAndOverflow) {
  EXPECT_EQ(*ParseUint("0xFFFFFFFFFFFFFFFF"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ParseUint("-1").error().Text(), "strconv.ParseUint: parsing \"-1\": invalid syntax");
  // One above the largest uint64_t, so it must be refused rather than wrap to 0.
  EXPECT_EQ(ParseUint("18446744073709551616").error().Text(),
            "strconv.ParseUint: parsing \"18446744073709551616\": value out of range");
}

TEST(StrconvTest, ParseBoolKnowsGoSpellingsOnly) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_TRUE(*ParseBool(t)) << t;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_FALSE(*ParseBool(f)) << f;
  }
  // Mixed case such as tRUE is refused, so matching cannot simply ignore case.
  for (std::string_view bad : {"yes", "tRUE", ""}) {
    EXPECT_EQ(ParseBool(bad).error().Text(),
              "strconv.ParseBool: parsing \"" + std::string(bad) + "\": invalid syntax");
  }
}

}  // namespace
}  // namespace vmwp::runtime
