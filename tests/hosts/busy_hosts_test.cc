#include "hosts/busy_hosts.h"

#include <gtest/gtest.h>

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;

// A host is busy with one kind at a time, each kind and host apart; a
// skip says how long the host has been busy, and the first skip past the
// warning's threshold says so once per busy spell.
TEST(BusyHosts, OneCollectionPerKindAndHost) {
  auto now = std::chrono::steady_clock::time_point{};
  BusyHosts busy([&] { return now; });
  struct Step {
    std::chrono::seconds advance;
    bool begin;  // else End
    const char* kind;
    const char* address;
    bool wantBegun;
    std::chrono::seconds wantSince;
    bool wantWarn;
  };
  const Step steps[] = {
      {0s, true, "services", "10.0.0.1", true, 0s, false},
      {0s, true, "sensors", "10.0.0.1", true, 0s, false},   // another kind
      {0s, true, "services", "10.0.0.2", true, 0s, false},  // another host
      {10s, true, "services", "10.0.0.1", false, 10s, false},
      {289s, true, "services", "10.0.0.1", false, 299s, false},
      {1s, true, "services", "10.0.0.1", false, 300s, true},  // five minutes busy
      {60s, true, "services", "10.0.0.1", false, 360s, false},
      {0s, false, "services", "10.0.0.1", false, 0s, false},
      {0s, true, "services", "10.0.0.1", true, 0s, false},  // a new spell
      {300s, true, "services", "10.0.0.1", false, 300s, true},
      {0s, true, "sensors", "10.0.0.1", false, 660s, true},  // busy since the start
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.kind) + " " + s.address + " " + std::to_string(&s - steps));
    now += s.advance;
    if (!s.begin) {
      busy.End(s.kind, s.address);
      continue;
    }
    const std::optional<BusyHosts::Busy> got = busy.Begin(s.kind, s.address);
    ASSERT_EQ(!got.has_value(), s.wantBegun);
    if (!got) continue;
    EXPECT_EQ(got->since, s.wantSince);
    EXPECT_EQ(got->warn, s.wantWarn);
  }
}

}  // namespace
}  // namespace vmwp::hosts
