/*
 * Checks UTF-8 decoding, encoding and counting, above all how malformed bytes and invalid code
 * points turn into kRuneError.
 */
#include "runtime/utf8.h"

#include <gtest/gtest.h>

namespace vmwp::runtime {
namespace {

TEST(Utf8Test, DecodesValidAndRefusesMalformedSequences) {
  struct Case {
    std::string_view in;
    char32_t rune;
    std::size_t width;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA4", 0xE4, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBD", kRuneError, 3},      // an encoded U+FFFD is valid
      {"\xC0\x80", kRuneError, 1},          // overlong
      {"\xED\xA0\x80", kRuneError, 1},      // surrogate
      {"\xF4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xE2\x80", kRuneError, 1},          // truncated
      {"\x80", kRuneError, 1},              // continuation byte alone
  };
  for (const Case& c : cases) {
    std::size_t width = 0;
    EXPECT_EQ(DecodeRune(c.in, 0, width), c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(width, c.width) << testing::PrintToString(c.in);
    // The rune alone is ambiguous: an encoded U+FFFD has width 3 and is valid, while a malformed
    // byte gives the same rune with width 1.
    EXPECT_EQ(InvalidRune(c.rune, width), c.rune == kRuneError && c.width == 1);
  }
}

TEST(Utf8Test, EncodesAndCounts) {
  std::string out;
  for (char32_t r : {char32_t{'x'}, char32_t{0xE4}, char32_t{0x263A}, char32_t{0x1F600},
                     char32_t{0xD800}, char32_t{0x110000}}) {
    AppendRune(out, r);
  }
  // The surrogate 0xD800 and the out-of-range 0x110000 are both written as U+FFFD, EF BF BD, so
  // six inputs still count as six runes.
  EXPECT_EQ(out, "x\xC3\xA4\xE2\x98\xBA\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(RuneCount(out), 6);
  // Split in two because a hex escape would otherwise take the b as another digit.
  EXPECT_EQ(RuneCount("a\xFF"
                      "b"),
            3);
}

}  // namespace
}  // namespace vmwp::runtime
