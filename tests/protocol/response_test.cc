/*
 * Checks how SetError rewrites a Response. With an error, its detailed text becomes the body, an
 * earlier body follows in Base64, and the short text replaces the error-code header. Without one,
 * the body stays and no content type is set.
 */
#include "protocol/response.h"

#include <gtest/gtest.h>

#include <memory>

#include "protocol/header_keys.h"

namespace vmwp::protocol {
namespace {

// An error whose detailed form differs from its text, the way coded
// exceptions print more than their message.
struct DetailedError : runtime::ErrorInfo {
  std::string Text() const override { return "bad thing"; }
  std::string Detailed(bool plus) const override {
    // The wanted bodies carry the [code 7] form, so SetError has to ask for the detail with plus
    // false.
    return plus ? "bad thing [plus]" : "bad thing [code 7]";
  }
};

TEST(SetErrorTest, ErrorReplacesBodyAndKeepsEarlierBodyEncoded) {
  runtime::Error err(std::make_shared<DetailedError>());
  struct Case {
    std::optional<std::string> body;
    std::string want;
  } cases[] = {
      {std::nullopt, "bad thing [code 7]"},
      {"abc", "bad thing [code 7]\nContent (Base64 Encoded):\nYWJj"},
      {"", "bad thing [code 7]\nContent (Base64 Encoded):\n"},
  };
  for (const auto& c : cases) {
    Response r;
    r.body = c.body;
    // Two old values, so that appending instead of replacing would show.
    r.headers.SetKeyValues(kPluginErrorCode, {"old", "older"});
    r.SetError(500, err);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, c.want);
    EXPECT_EQ(r.headers.GetKeyValues(kPluginErrorCode), std::vector<std::string>{"bad thing"});
    EXPECT_EQ(r.headers.GetKeyValues(kContentType), std::vector<std::string>{"text/plain"});
  }
}

TEST(SetErrorTest, WithoutErrorMarksKeyNameAndKeepsBody) {
  Response r;
  r.body = "abc";
  r.SetError(401, runtime::Error());
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "abc");
  EXPECT_EQ(r.headers.GetKeyValues(kPluginErrorCode),
            std::vector<std::string>{"Lumora-Plugin-Error-Code"});
  EXPECT_FALSE(r.headers.Has(kContentType));
}

}  // namespace
}  // namespace vmwp::protocol
