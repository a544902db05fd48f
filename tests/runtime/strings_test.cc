#include "runtime/strings.h"

#include <gtest/gtest.h>

namespace vmwp::runtime {
namespace {

TEST(StringsTest, TrimSpaceDropsAsciiWhiteSpaceOnly) {
  struct Case {
    std::string_view in, space, blanks;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n\v\f", "", "\r\n\v\f"},
      {"\t a b \t", "a b", "a b"},
      {"\r\nvalue\r\n", "value", "\r\nvalue\r\n"},
      {" \xC2\xA0x\xC2\xA0 ", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // NBSP is not ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.space) << c.in;
    EXPECT_EQ(TrimBlanks(c.in), c.blanks) << c.in;
  }
}

TEST(StringsTest, FoldingIgnoresAsciiCaseOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"[", "{", false},                // 0x5B and 0x7B differ by the case bit but are not letters
      {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: only ASCII folds
  };
  for (const Case& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_TRUE(HasPrefixFold("Set-Cookie: a=b", "set-cookie:"));
  EXPECT_FALSE(HasPrefixFold("Set", "set-cookie:"));
  EXPECT_EQ(ToLower("DEL*Del \xC3\x84"), "del*del \xC3\x84");
}

}  // namespace
}  // namespace vmwp::runtime
