/*
 * Checks that the development encoding gives a host list back unchanged and refuses foreign text.
 */
#include "decipher_stub/dev_encoding.h"

#include <gtest/gtest.h>

namespace vmwp::tools {
namespace {

TEST(DevEncodingTest, RoundTripsAndRejectsForeignText) {
  const std::string json = R"([{"address":"10.0.0.5","KeyName":"k"}])";
  std::string encoded = DevEncode(json);
  EXPECT_TRUE(encoded.starts_with("dev1:"));
  auto back = DevDecode(encoded);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, json);
  // The prefix alone is valid and decodes to empty text, while the empty string below is refused.
  EXPECT_EQ(*DevDecode("dev1:"), "");
  for (const char* bad : {"", "W10=", "dev2:W10=", "dev1:W10", "dev1:***="}) {
    EXPECT_FALSE(DevDecode(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace vmwp::tools
