#include "app/health.h"

#include <gtest/gtest.h>

namespace vmwp::app {
namespace {

using namespace std::chrono_literals;

hosts::HostReport Up() {
  hosts::HostReport r;
  r.state = "poweredOn";
  r.lastCheck = json::Time::Now();
  r.lastHeartbeat = json::Time::Now();
  r.heartbeatStatus = 200;
  return r;
}

hosts::HostReport Down(std::string error) {
  hosts::HostReport r = Up();
  r.state = "poweredOff";
  r.error = std::move(error);
  r.consecutiveFailures = 2;
  return r;
}

broadcast::KindState Ran(broadcast::RunCounts counts, std::string error = "") {
  broadcast::LastRun run;
  run.counts = counts;
  run.error = std::move(error);
  return {1min, run};
}

TEST(HealthTest, TheVerdictAndItsReasons) {
  model::Host a, b;
  a.UUID = "u-a", a.Address = "10.0.0.21";
  b.UUID = "u-b", b.Address = "10.0.0.22";
  const hosts::HostList both{a, b};
  hosts::HostReport refusedHeartbeat = Up();
  refusedHeartbeat.heartbeatStatus = 503;
  hosts::HostReport silentHeartbeat = Up();
  silentHeartbeat.heartbeatStatus = 0;
  hosts::HostReport refusedRegistration = Up();
  refusedRegistration.registration = "refused";
  refusedRegistration.registrationStatus = 500;
  hosts::HostReport failedRegistration = Up();
  failedRegistration.registration = "failed";
  failedRegistration.registrationError = "no client connection to the host";
  broadcast::KindState ended = Ran({0, 0, 3, 0});
  ended.running = false;

  struct Case {
    const char* name;
    hosts::HostList configured;
    std::map<std::string, hosts::HostReport> reports;
    std::map<std::string, broadcast::KindState> kinds;
    std::string state;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"all well", both, {{"u-a", Up()}, {"u-b", Up()}}, {{"services", Ran({1, 1})}}, "ok", {}},
      {"just started: nothing checked, no run ended",
       both,
       {},
       {{"services", {1min, std::nullopt}}},
       "ok",
       {}},
      {"one host down",
       both,
       {{"u-a", Up()}, {"u-b", Down("timed out")}},
       {},
       "degraded",
       {"host 10.0.0.22 is poweredOff: timed out"}},
      {"every host down",
       both,
       {{"u-a", Down("timed out")}, {"u-b", Down("login refused")}},
       {},
       "failing",
       {"no host is poweredOn (2 checked)", "host 10.0.0.21 is poweredOff: timed out",
        "host 10.0.0.22 is poweredOff: login refused"}},
      {"one host down, the other not checked yet: not all is known",
       both,
       {{"u-a", Down("timed out")}},
       {},
       "degraded",
       {"host 10.0.0.21 is poweredOff: timed out"}},
      {"heartbeats and registrations the agent core did not take",
       both,
       {{"u-a", refusedHeartbeat}, {"u-b", silentHeartbeat}},
       {},
       "degraded",
       {"host 10.0.0.21: the agent core answered its last heartbeat 503",
        "host 10.0.0.22: its last heartbeat got no answer"}},
      {"registrations",
       both,
       {{"u-a", refusedRegistration}, {"u-b", failedRegistration}},
       {},
       "degraded",
       {"host 10.0.0.21: the agent core refused its registration (500)",
        "host 10.0.0.22: its registration failed: no client connection to the host"}},
      {"a kind that collected nothing, one whose records were refused",
       both,
       {{"u-a", Up()}, {"u-b", Up()}},
       {{"events", Ran({}, "failed to get events information: no hosts")},
        {"services", Ran({1, 0, 1, 1})}},
       "degraded",
       {"kind events: its last run collected nothing: failed to get events information: no hosts",
        "kind services: of the 3 records of its last run, the agent core refused 1 and 1 could "
        "not be sent"}},
      {"no record reached the agent core",
       both,
       {{"u-a", Up()}, {"u-b", Up()}},
       {{"hostsInfo", Ran({0, 0, 2, 0})}, {"services", Ran({0, 0, 0, 2})}},
       "failing",
       {"the agent core took none of the 4 records of the last runs",
        "kind hostsInfo: of the 2 records of its last run, the agent core refused 2 and 0 could "
        "not be sent",
        "kind services: of the 2 records of its last run, the agent core refused 0 and 2 could "
        "not be sent"}},
      {"a kind a reload turned off is not judged by its last run",
       both,
       {{"u-a", Up()}, {"u-b", Up()}},
       {{"services", ended}},
       "ok",
       {}},
      {"an empty host list",
       {},
       {},
       {},
       "degraded",
       {"the host list is empty: no host is monitored"}},
      {"a report of a host no longer in the list counts for nothing",
       {a},
       {{"u-a", Up()}, {"u-gone", Down("timed out")}},
       {},
       "ok",
       {}},
  };
  for (const Case& c : cases) {
    const Health h = Verdict(c.configured, c.reports, c.kinds);
    EXPECT_EQ(h.state, c.state) << c.name;
    EXPECT_EQ(h.reasons, c.reasons) << c.name;
  }
}

}  // namespace
}  // namespace vmwp::app
