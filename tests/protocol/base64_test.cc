/*
 * Checks EncodeBase64 and DecodeBase64 against known pairs in both directions, then checks that
 * decoding is strict.
 */
#include "protocol/base64.h"

#include <gtest/gtest.h>

namespace vmwp::protocol {
namespace {

// The last row covers a zero byte and the '/' digit: ff fe 00 gives "//4A", and 3e alone gives
// "Pg==".
TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
      {std::string("\xff\xfe\x00\x3e", 4), "//4APg=="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(EncodeBase64(plain), encoded) << plain;
    auto back = DecodeBase64(encoded);
    ASSERT_TRUE(back.ok()) << encoded << ": " << back.error().Text();
    EXPECT_EQ(*back, plain);
  }
}

// "Zh==" and "Zm9=" have correct padding but non-zero leftover bits, which a lenient decoder would
// drop.
TEST(Base64Test, DecodeRejectsMalformedText) {
  for (const char* bad :
       {"Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Zm9v!A==", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n"}) {
    EXPECT_FALSE(DecodeBase64(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace vmwp::protocol
