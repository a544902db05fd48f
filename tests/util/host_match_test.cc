// Telling a configured host among host systems: the host part of an address
// with a port, and names resolved to their IPv4 addresses within a limit.
#include "util/host_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "util/resolve_host.h"

namespace vmwp::util {
namespace {

using namespace std::chrono_literals;

TEST(HostPartTest, WithoutPortAndBrackets) {
  struct Case {
    const char* address;
    const char* host;
    bool literal;
  };
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.1:8443", "10.0.0.1", true},
      {"esx01.example.com", "esx01.example.com", false},
      {"esx01.example.com:443", "esx01.example.com", false},
      {"[fe80::1]:443", "fe80::1", true},
      {"[fe80::1]", "fe80::1", true},
      {"fe80::1", "fe80::1", true},  // a bare IPv6 literal has no port
      {"[fe80::1", "[fe80::1", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(HostPart(c.address), c.host);
    EXPECT_EQ(IsIPLiteral(HostPart(c.address)), c.literal);
  }
}

TEST(AddressMatchTest, CountsAsTheRulesNeed) {
  struct Case {
    const char* configured;
    std::vector<std::string> resolved;
    std::vector<std::string> addresses;  // of one host system
    std::size_t want;
  };
  const Case cases[] = {
      {"10.0.0.1", {}, {"10.0.0.1"}, 1},
      {"10.0.0.1", {}, {"10.0.0.1", "10.0.0.1"}, 2},
      {"10.0.0.1", {}, {"10.0.0.10"}, 0},
      {"10.0.0.1:443", {}, {"10.0.0.2", "10.0.0.1"}, 1},
      {"esx", {"10.0.0.1", "10.0.0.2"}, {"10.0.0.2", "10.0.0.1"}, 1},
      {"esx", {"10.0.0.3"}, {"10.0.0.2", "10.0.0.1"}, 0},
      {"esx", {}, {"esx"}, 1},  // compared by its text when unresolved
      {"esx", {}, {}, 0},
      // IPv6 addresses compare as addresses, however they are written.
      {"::1", {}, {"::1"}, 1},
      {"[::1]", {}, {"0:0:0:0:0:0:0:1"}, 1},
      {"[::1]:443", {}, {"10.0.0.1", "::1"}, 1},
      {"FE80::1", {}, {"fe80:0::1"}, 1},
      {"fe80::1", {}, {"fe80::2"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    AddressMatch m(c.configured, c.resolved);
    EXPECT_EQ(m.Count(c.addresses), c.want);
    EXPECT_EQ(m.Holds(c.addresses), c.want > 0);
  }
}

TEST(ResolveTest, NamesResolveLiteralsDoNot) {
  AddressMatch local = MatchAddress("localhost:8443");
  ASSERT_FALSE(local.Resolved().empty());
  EXPECT_NE(std::find(local.Resolved().begin(), local.Resolved().end(), "127.0.0.1"),
            local.Resolved().end());
  EXPECT_TRUE(local.Holds({"127.0.0.1"}));

  EXPECT_TRUE(MatchAddress("127.0.0.1:8443").Resolved().empty());
  EXPECT_TRUE(MatchAddress("[::1]:443").Resolved().empty());

  // RFC 2606 reserves .invalid: it never resolves.
  runtime::Error err;
  AddressMatch none = MatchAddress("esx01.invalid", 5s, &err);
  EXPECT_TRUE(none.Resolved().empty());
  EXPECT_FALSE(none.Holds({"127.0.0.1"}));
  EXPECT_NE(err.Text().find("lookup esx01.invalid"), std::string::npos) << err.Text();
}

// The one selection rule over host systems given by their addresses
// (absent: no network information).
TEST(PickHostSystemsTest, BothRules) {
  using Addresses = std::optional<std::vector<std::string>>;
  auto A = [](std::vector<std::string> v) { return Addresses(std::move(v)); };
  struct Case {
    const char* name;
    std::vector<Addresses> systems;
    std::vector<std::size_t> onlyOrMatching;
    std::vector<std::size_t> eachMatchingAddress;
  };
  const Case cases[] = {
      {"none", {}, {}, {}},
      {"the only one, whatever its addresses", {A({"10.9.9.9"})}, {0}, {}},
      {"the only one without network information", {std::nullopt}, {0}, {}},
      {"the matching ones of several",
       {A({"10.9.9.9"}), A({"10.0.0.1"}), std::nullopt, A({"10.0.0.1"})},
       {1, 3},
       {1, 3}},
      {"an address listed twice counts twice", {A({"10.0.0.1", "10.0.0.1"}), A({})}, {0}, {0, 0}},
      {"none of several", {A({"10.9.9.9"}), std::nullopt}, {}, {}},
  };
  const AddressMatch match("10.0.0.1");
  for (const Case& c : cases) {
    auto of = [&](std::size_t i) -> const Addresses& { return c.systems[i]; };
    EXPECT_EQ(PickHostSystems(c.systems.size(), match, HostRule::kOnlyOrMatching, of),
              c.onlyOrMatching)
        << c.name;
    EXPECT_EQ(PickHostSystems(c.systems.size(), match, HostRule::kEachMatchingAddress, of),
              c.eachMatchingAddress)
        << c.name;
  }
}

}  // namespace
}  // namespace vmwp::util
