#include "webfunction/strip_quotes.h"

#include <gtest/gtest.h>

namespace vmwp::webfunction {
namespace {

TEST(StripJSONStringWrappingTest, Table) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"\"abc\"\n", "abc"},
      {"\"abc\"", "abc\""},  // only the second-to-last byte is looked at
      {"abc", "abc"},
      {"ab\"\n", "ab"},  // the tail rule does not depend on the head
      {"\"abc\"\r\n", "abc\"\r\n"},
      {"\"a\"", "a\""},  // two bytes left: kept
      {"\"\"\n", "\"\n"},
      {"a\"", "a\""},
      {"\"", ""},
      {"", ""},
      {"\"dev1:e30=\"\n", "dev1:e30="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StripJSONStringWrapping(c.in), c.want) << "in: " << c.in;
  }
}

}  // namespace
}  // namespace vmwp::webfunction
