#include <gtest/gtest.h>

#include "hosts/current_hosts.h"
#include "hosts/harness.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeWebFunction;
using testing::Harness;
using testing::MakeHost;
using Answer = FakeWebFunction::Answer;

const model::Host A = MakeHost("a", "10.0.0.1");
const model::Host B = MakeHost("b", "10.0.0.2");

// The waits the passes announced, in order.
std::vector<std::string> Announced(const Harness& h) {
  std::vector<std::string> out;
  const std::string mark = "reconnect after : ";
  for (const auto& line : h.log.With(mark)) {
    auto at = line.find(mark) + mark.size();
    auto end = line.find_first_of(" \t\n", at);
    out.push_back(line.substr(at, end - at));
  }
  return out;
}

TEST(Reconnect, WaitsDoubleUpToTheCapThenStartOver) {
  struct Case {
    config::DurationString cap;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"1s", {"100ms", "200ms", "400ms", "800ms", "1s", "200ms", "400ms"}},
      {"not a duration",
       {"100ms", "200ms", "400ms", "800ms", "1.6s", "3.2s", "6.4s", "12.8s", "25.6s", "51.2s",
        "1m42.4s", "3m24.8s", "6m49.6s", "10m0s", "200ms"}},
  };
  for (const Case& c : cases) {
    config::Config cfg = Harness::Defaults();
    cfg.ReconnectMaxInterval = c.cap;
    Harness h(cfg);
    // Every check fails, so the passes go on.
    h.fleet->SetUnreachable("10.0.0.1", true);
    h.web->Script({Answer(std::vector<model::Host>{A})});
    ASSERT_TRUE(h.svc->Start("tx-start").ok());
    ASSERT_TRUE(Eventually([&] { return Announced(h).size() >= c.want.size(); }, 20s));
    auto got = Announced(h);
    got.resize(c.want.size());
    EXPECT_EQ(got, c.want) << c.cap.str();
    EXPECT_GE(h.log.Count("reset reconnect attempts"), 1) << c.cap.str();
    // While the host stays down the passes never stop.
    EXPECT_EQ(h.log.Count("exit from reconnecting hosts"), 0) << c.cap.str();
  }
}

TEST(Reconnect, AGoodCheckStopsThePassesAndResetsTheWait) {
  config::Config cfg = Harness::Defaults();
  cfg.ReconnectMaxInterval = "10s";
  Harness h(cfg);
  h.fleet->SetUnreachable("10.0.0.1", true);
  h.web->Script({Answer(std::vector<model::Host>{A})});
  ASSERT_TRUE(h.svc->Start("tx-start").ok());
  ASSERT_TRUE(Eventually([&] { return Announced(h).size() >= 3; }));
  h.fleet->SetUnreachable("10.0.0.1", false);
  ASSERT_TRUE(h.log.WaitFor("exit from reconnecting hosts"));
  EXPECT_GE(h.log.Count("Trigger to stop reconnecting hosts"), 1);
  const std::size_t before = Announced(h).size();
  h.fleet->FailChecks("10.0.0.1", 1);
  ASSERT_TRUE(Eventually([&] { return Announced(h).size() > before; }));
  EXPECT_EQ(Announced(h)[before], "100ms");
}

TEST(Reconnect, APassRebuildsTheCurrentHostList) {
  Harness h;
  h.web->Script({Answer(std::vector<model::Host>{A, B})});
  ASSERT_TRUE(h.svc->Start("tx-start").ok());
  ASSERT_TRUE(h.log.WaitFor("exit from reconnecting hosts"));
  // The list changes (as an update's fetch changes it); the next pass
  // follows the new list, not the one of start-up.
  const model::Host C = MakeHost("c", "10.0.0.3");
  const int createdA = h.log.Count("Created vmware client for host: 10.0.0.1");
  SetCurrentHosts({B, C});
  // Both fail, or the healthy one's report would stop the pass at once.
  h.fleet->FailChecks("10.0.0.1", 1);
  h.fleet->FailChecks("10.0.0.2", 1);
  ASSERT_TRUE(Eventually([&] { return h.svc->GetAllHosts().contains("c"); }));
  ASSERT_TRUE(h.log.WaitFor("exit from reconnecting hosts", 2));
  auto managed = h.svc->GetAllHosts();
  EXPECT_TRUE(managed.contains("b"));
  // A is not in the current list: the pass leaves it to the update that
  // removes it rather than re-creating it.
  EXPECT_EQ(h.log.Count("Created vmware client for host: 10.0.0.1"), createdA);
}

}  // namespace
}  // namespace vmwp::hosts
