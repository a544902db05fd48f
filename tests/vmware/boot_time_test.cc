// Boot times taken as the clock reading of the host's own zone.
#include "vmware/boot_time.h"

#include <gtest/gtest.h>

namespace vmwp::vmware {
namespace {

namespace vt = vim::types;

// A text that does not parse marks the test as failed and yields a default Time, so the caller
// carries on without touching an error value.
vt::Time At(const std::string& text) {
  auto t = vt::ParseDateTime(text);
  EXPECT_TRUE(t.ok()) << text;
  return t.ok() ? *t : vt::Time();
}

// An absent zone leaves config itself unset, not just the description, so that case covers a host
// whose whole configuration is missing.
vt::HostSystem Host(std::optional<std::string> boot, std::optional<std::string> zone) {
  vt::HostSystem h;
  h.runtime.emplace();
  if (boot) h.runtime->bootTime = At(*boot);
  if (zone) {
    h.config.emplace();
    h.config->dateTimeInfo.emplace();
    h.config->dateTimeInfo->timeZone.emplace();
    h.config->dateTimeInfo->timeZone->description = *zone;
  }
  return h;
}

// The Z in boot is not taken at its word: the clock digits are read again in the host's zone and
// then converted to UTC. An unknown or missing zone leaves the reading as UTC, and a missing boot
// time gives the zero time even when a zone is set.
TEST(GetLastBootUpTime, ReadingIsLocalToTheHostsZone) {
  struct Case {
    std::optional<std::string> boot;
    std::optional<std::string> zone;
    std::string utc;
  };
  const Case cases[] = {
      {"2024-01-10T10:00:00Z", "UTC", "2024-01-10T10:00:00Z"},
      {"2024-01-10T10:00:00Z", "America/New_York", "2024-01-10T15:00:00Z"},  // winter, -5
      {"2024-07-10T10:00:00Z", "America/New_York", "2024-07-10T14:00:00Z"},  // summer, -4
      {"2024-01-10T10:00:00.123456Z", "Asia/Kolkata", "2024-01-10T04:30:00.123456Z"},
      {"2024-01-10T10:00:00Z", "Mars/Olympus_Mons", "2024-01-10T10:00:00Z"},  // unknown zone
      {"2024-01-10T10:00:00Z", std::nullopt, "2024-01-10T10:00:00Z"},         // no date-time config
      {std::nullopt, "America/New_York", "0001-01-01T00:00:00Z"},             // no boot time
  };
  for (const Case& c : cases) {
    json::Time t = GetLastBootUpTime(Host(c.boot, c.zone), "txid");
    EXPECT_EQ(json::FormatRFC3339(t), c.utc)
        << c.boot.value_or("-") << " in " << c.zone.value_or("-");
  }
}

TEST(GetLastBootUpTime, RepeatedClockReadingTakesTheEarlierOffset) {
  // 01:30 happens twice in New York on 2024-11-03; the first is EDT (-4).
  json::Time t = GetLastBootUpTime(Host("2024-11-03T01:30:00Z", "America/New_York"), "txid");
  // 01:30 plus four hours; the second reading, at -5, would give 06:30.
  EXPECT_EQ(json::FormatRFC3339(t), "2024-11-03T05:30:00Z");
}

}  // namespace
}  // namespace vmwp::vmware
