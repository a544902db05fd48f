/*
 * Runs ChangedSettings on two default records after editing them, and compares the key paths it
 * returns with a fixed list. Each row gives an edit for both records and one for the second alone.
 */
#include "config/changes.h"

#include <gtest/gtest.h>

#include <functional>

namespace vmwp::config {
namespace {

TEST(ChangedSettings, NamesEachChangedSettingByItsKeyPath) {
  struct Case {
    const char* name;
    std::function<void(Config&)> both;   // applied to both records
    std::function<void(Config&)> after;  // then to the second only
    // Compared in order, and the rows list paths alphabetically: enableRealTimeEvent comes first
    // although LogLevel is set first. Paths use JSON keys, so LogMaxFileSize appears as
    // maxLogFileSizeInMB.
    std::vector<std::string> changed;
  };
  const Case cases[] = {
      {"identical records", nullptr, nullptr, {}},
      {"top-level values",
       nullptr,
       [](Config& c) {
         c.LogLevel = logger::kDebug;
         c.LogMaxFileSize = 5;
         c.EnableRealTimeEvent = false;
       },
       {"enableRealTimeEvent", "logLevel", "maxLogFileSizeInMB"}},
      {"nested blocks",
       nullptr,
       [](Config& c) {
         c.PluginPath.Hosts = "/other";
         c.SnapshotInterval.Service = 60;
         c.Watchdog.PingInterval = DurationString("5s");
       },
       {"pluginPath.hosts", "snapshotIntervalInSecond.services", "watchdog.pingInterval"}},
      {"map entries added, removed and changed",
       [](Config& c) {
         // Without these shared entries the erase below would change nothing, and events would
         // count as added rather than changed.
         c.BroadcastInterval["asset"] = DurationString("1m");
         c.BroadcastInterval["events"] = DurationString("1m");
       },
       [](Config& c) {
         c.BroadcastInterval.erase("asset");
         c.BroadcastInterval["events"] = DurationString("2m");
         c.BroadcastInterval["relations"] = DurationString("1m");
       },
       {"broadcastInterval.asset", "broadcastInterval.events", "broadcastInterval.relations"}},
      {"a map emptied",
       [](Config& c) { c.BroadcastInterval["asset"] = DurationString("1m"); },
       [](Config& c) { c.BroadcastInterval.clear(); },
       {"broadcastInterval.asset"}},
      {"the TLS trust",
       nullptr,
       [](Config& c) {
         c.InsecureSkipVerify = true;
         c.TLSCAFile = "/ca.pem";
       },
       {"insecureSkipVerify", "tlsCAFile"}},
  };
  for (const Case& c : cases) {
    Config before, after;
    // A row's nullptr makes an empty std::function, and calling one throws std::bad_function_call,
    // so both calls are guarded.
    if (c.both) {
      c.both(before);
      c.both(after);
    }
    if (c.after) c.after(after);
    EXPECT_EQ(ChangedSettings(before, after), c.changed) << c.name;
  }
}

}  // namespace
}  // namespace vmwp::config
