// Endpoint URLs of hosts: credentials with URL delimiters survive, and
// addresses that would not make the URL they name are refused without
// repeating the credentials.
#include "vmware/session_open.h"

#include <gtest/gtest.h>

#include "vim/url.h"

namespace vmwp::vmware {
namespace {

TEST(GetAPIPath, CredentialsRoundTrip) {
  struct Case {
    std::string address, user, password, host;
  };
  const Case cases[] = {
      {"10.0.0.5", "root", "plain", "10.0.0.5"},
      {"esx1.example.com:8443", "DOMAIN\\admin", "p@ss:w/rd?#%", "esx1.example.com:8443"},
      {"[fe80::1]:443", "administrator@vsphere.local", "a b+c;d=e&f", "[fe80::1]:443"},
      // A bare IPv6 literal gets the brackets a URL needs around it.
      {"::1", "root", "plain", "[::1]"},
      {"fe80::1", "root", "plain", "[fe80::1]"},
      {"2001:db8::10", "root", "plain", "[2001:db8::10]"},
  };
  for (const Case& c : cases) {
    auto url = getAPIPath(c.address, c.user, c.password);
    ASSERT_TRUE(url.ok()) << c.address << ": " << url.error().Text();
    auto ep = vim::ParseEndpoint(*url);
    ASSERT_TRUE(ep.ok()) << *url;
    EXPECT_EQ(ep->host, c.host);
    EXPECT_EQ(ep->path, "/sdk");
    EXPECT_EQ(ep->user, c.user);
    EXPECT_EQ(ep->password, c.password);
  }
}

TEST(GetAPIPath, RefusesAddressesThatAreNoHost) {
  for (const std::string address :
       {"", "bad host", "10.0.0.5/x", "host:port", "a@b", "[fe80::1", "::1:x"}) {
    auto url = getAPIPath(address, "root", "secret");
    ASSERT_FALSE(url.ok()) << address;
    EXPECT_EQ(url.error().Text(),
              "Unable to parse url of IP " + address +
                  " ,password and username not shown because of security reasons");
  }
}

}  // namespace
}  // namespace vmwp::vmware
