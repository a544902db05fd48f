#include "vim/url.h"

#include <gtest/gtest.h>

namespace vmwp::vim {
namespace {

TEST(UrlTest, ParsesEndpoints) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
    const char* user;
    const char* password;
    bool has_user;
  };
  const Case cases[] = {
      {"https://10.0.0.5/sdk", "10.0.0.5", "/sdk", "", "", false},
      {"https://root:secret@esx.lab:8443/sdk", "esx.lab:8443", "/sdk", "root", "secret", true},
      {"https://a%40corp:p%40ss%3Aw%2Frd%25@h/sdk", "h", "/sdk", "a@corp", "p@ss:w/rd%", true},
      {"https://user@[fe80::1]:443", "[fe80::1]:443", "/", "user", "", true},
      // An unescaped "@" in a password still leaves the host intact.
      {"https://u:p@ss@host/sdk?x=1", "host", "/sdk", "u", "p@ss", true},
  };
  for (const Case& c : cases) {
    auto ep = ParseEndpoint(c.url);
    ASSERT_TRUE(ep.ok()) << c.url << ": " << ep.error().Text();
    EXPECT_EQ(ep->scheme, "https");
    EXPECT_EQ(ep->host, c.host) << c.url;
    EXPECT_EQ(ep->path, c.path) << c.url;
    EXPECT_EQ(ep->user, c.user) << c.url;
    EXPECT_EQ(ep->password, c.password) << c.url;
    EXPECT_EQ(ep->has_user, c.has_user) << c.url;
    EXPECT_EQ(ep->Url().find('@'), std::string::npos) << ep->Url();
  }
}

TEST(UrlTest, UrlHostBracketsBareIPv6Literals) {
  const std::pair<const char*, const char*> cases[] = {
      {"::1", "[::1]"},
      {"fe80::1", "[fe80::1]"},
      {"::ffff:10.0.0.1", "[::ffff:10.0.0.1]"},
      {"[::1]", "[::1]"},
      {"[::1]:443", "[::1]:443"},
      {"10.0.0.1", "10.0.0.1"},
      {"10.0.0.1:8443", "10.0.0.1:8443"},
      {"esx.lab:443", "esx.lab:443"},
      {"fe80::1::2", "fe80::1::2"},  // not an address: left for the caller to refuse
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(UrlHost(in), want) << in;
}

TEST(UrlTest, RejectsBadUrlsWithoutRepeatingCredentials) {
  for (const char* url : {"no-scheme", "https://", "https://user:pa%zzss@host/sdk",
                          "https://user:secret%4@host/sdk"}) {
    auto ep = ParseEndpoint(url);
    ASSERT_FALSE(ep.ok()) << url;
    EXPECT_EQ(ep.error().Text().find("secret"), std::string::npos) << ep.error().Text();
    EXPECT_EQ(ep.error().Text().find("pa%zz"), std::string::npos) << ep.error().Text();
  }
}

TEST(UrlTest, EscapedUserInfoRoundTrips) {
  const std::string password = "p@ss:w/rd?#[]% é";
  std::string escaped = EscapeUserInfo(password);
  EXPECT_EQ(escaped.find_first_of("@:/?#[] "), std::string::npos) << escaped;
  auto ep = ParseEndpoint("https://" + EscapeUserInfo("dom\\user") + ":" + escaped + "@h/sdk");
  ASSERT_TRUE(ep.ok()) << ep.error().Text();
  EXPECT_EQ(ep->user, "dom\\user");
  EXPECT_EQ(ep->password, password);
}

}  // namespace
}  // namespace vmwp::vim
