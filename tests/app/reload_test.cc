#include "app/reload.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/holder.h"
#include "logger/log_capture.h"
#include "logger/registry.h"
#include "support/temp_dir.h"

namespace vmwp::app {
namespace {

// Blocks are matched by whole name: "pluginPath.reloadConfig" is reported, while "pluginPathology"
// is not. The result keeps the input order.
TEST(RestartNeeded, NamesTheSettingsTakenOnlyAtStart) {
  const std::vector<std::string> changed = {
      "agentPath.data",
      "agentPath.heartbeat",
      "broadcastInterval.asset",
      "brokerPath.relations",
      "enableRealTimeEvent",
      "enableSecDescOnNamedPipe",  // read, but used nowhere
      "insecureSkipVerify",
      "logLevel",
      "maxLogFileSizeInMB",
      "pluginPath.reloadConfig",
      "pluginPathology",  // a name that merely starts like a block
      "providerName",
      "reconnectMaxInterval",
      "snapshotIntervalInSecond.services",
      "watchdog.pingInterval",
      "webFunctionCallAttempt",
      "webFunctionName",
  };
  EXPECT_EQ(RestartNeeded(changed),
            (std::vector<std::string>{"agentPath.data", "agentPath.heartbeat",
                                      "pluginPath.reloadConfig", "watchdog.pingInterval"}));
  EXPECT_TRUE(RestartNeeded({}).empty());
}

class ReloaderTest : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the text is on disk before Reload
  // reads it. Each call replaces the previous content.
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  testsupport::TempDir dir_{"vmwp-reload"};
  std::string path_ = (dir_.path() / "cfg.json").string();
  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("reloader");
};

// Certificate checking off is said at every reload that keeps it off.
TEST_F(ReloaderTest, WarnsWhileCertificatesAreNotVerified) {
  const std::string warning =
      "WARN   insecureSkipVerify is set: certificates of the vSphere "
      "endpoints are not verified";
  Reloader reloader(path_, nullptr, nullptr, log_.log);
  Write(R"({"insecureSkipVerify": true})");
  ASSERT_TRUE(reloader.Reload("tx-1").ok());
  ASSERT_TRUE(reloader.Reload("tx-2").ok());
  EXPECT_EQ(log_.Count(warning), 2) << log_.Text();
  Write(R"({"insecureSkipVerify": false})");
  ASSERT_TRUE(reloader.Reload("tx-3").ok());
  EXPECT_EQ(log_.Count(warning), 2) << log_.Text();
}

TEST_F(ReloaderTest, AppliesTheLogSettingsAndNamesWhatNeedsARestart) {
  Write(R"({"logLevel": "info"})");
  Reloader reloader(path_, nullptr, nullptr, log_.log);
  ASSERT_TRUE(reloader.Reload("tx-1").ok());
  // Fetched once and kept, so the later checks show that a reload changes the level of a logger
  // already handed out.
  const std::shared_ptr<logger::Log> main = logger::Get();
  EXPECT_FALSE(main->Enabled(logger::kDebug));

  Write(R"({"logLevel": "debug", "maxLogFileSizeInMB": 3, "oldLogFileToKeep": 2,
            "pluginPath": {"hosts": "/hosts-2"}, "snapshotIntervalInSecond": {"services": 60}})");
  auto report = reloader.Reload("tx-2");
  ASSERT_TRUE(report.ok()) << report.error().Text();
  EXPECT_TRUE(main->Enabled(logger::kDebug));
  EXPECT_EQ(report->applied,
            (std::vector<std::string>{"log: level DEBUG, 3 MB per file, 2 old files kept",
                                      "snapshotIntervalInSecond.services: in effect from its next "
                                      "use"}));
  // The new hosts path is reported here and is absent from the applied list.
  EXPECT_EQ(report->restartNeeded, std::vector<std::string>{"pluginPath.hosts"});
  EXPECT_EQ(config::Holder().Get()->SnapshotInterval.Service, 60);
  EXPECT_TRUE(log_.Has("these changed settings need a restart: pluginPath.hosts"));

  // The same file again changes nothing.
  report = reloader.Reload("tx-3");
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->applied.empty());
  EXPECT_TRUE(report->restartNeeded.empty());

  // An invalid file leaves the running record and the logger as they are.
  const auto running = config::Holder().Get();
  // The object is never closed, so parsing fails and "warn" must not take effect.
  Write(R"({"logLevel": "warn",)");
  report = reloader.Reload("tx-4");
  ASSERT_FALSE(report.ok());
  // Compares with the record taken before the failed reload, so even an equal replacement would be
  // noticed.
  EXPECT_EQ(config::Holder().Get(), running);
  EXPECT_TRUE(main->Enabled(logger::kDebug));
  EXPECT_TRUE(log_.Has("the running configuration stays"));
}

}  // namespace
}  // namespace vmwp::app
