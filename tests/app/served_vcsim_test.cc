// The request server's collector routes against the simulator's direct host:
// requests that come in side by side each get the whole record of the host,
// the same as a request on its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/served.h"

#include <filesystem>
#include "checksum/checksum.h"
#include "clar/service_init.h"
#include "config/checksum_file.h"
#include "hosts/current_hosts.h"
#include "logger/log_capture.h"
#include "probe_server.h"
#include "support/read_file.h"
#include "support/simulator_host.h"
#include "support/start_vcsim.h"
#include "support/temp_dir.h"

namespace vmwp::app {
namespace {

using nlohmann::json;

TEST(ServedVcsimTest, CollectorRoutesAnswerRequestsSideBySide) {
  vmware::testing::TrustTestCa();
  testsupport::VcsimOptions options;
  options.esx = true;
  auto sim = testsupport::StartVcsim(options);
  ASSERT_NE(sim, nullptr);
  hosts::SetCurrentHosts({testsupport::SimulatorHost(*sim, "uuid-esx", "reg-esx")});

  struct Case {
    std::string config::PluginPath::*route;
    std::string path;
    bool stable;  // the same record on every request, but for its time (no samples in it)
  };
  const Case cases[] = {
      {&config::PluginPath::Asset, "/asset", true},
      {&config::PluginPath::Systemstate, "/systemstate", true},
      {&config::PluginPath::HostsInventory, "/inventory", true},
      {&config::PluginPath::Relations, "/relations", true},
      {&config::PluginPath::HostsPerformance, "/performance", false},
  };
  config::PluginPath paths;
  for (const Case& c : cases) paths.*c.route = c.path;
  logger::testing::CapturedLog log = logger::testing::CaptureLog("served-vcsim-test");
  server::ServedOperations served = Served(paths, nullptr, "", log.log);

  constexpr int kSideBySide = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const server::DataQuery& query = served.data.at(c.path);
    auto alone = query("tx-alone");
    ASSERT_TRUE(alone.ok()) << alone.error().Text();
    json reference = json::parse(*alone);
    ASSERT_EQ(reference.size(), 1u) << *alone;
    reference[0].erase("createTimeUTC");

    std::vector<runtime::Result<std::string>> got(kSideBySide, std::string());
    std::vector<std::thread> requests;
    for (int i = 0; i < kSideBySide; ++i) {
      requests.emplace_back([&, i] { got[i] = query("tx-" + std::to_string(i)); });
    }
    for (auto& r : requests) r.join();
    for (const auto& one : got) {
      ASSERT_TRUE(one.ok()) << one.error().Text();
      json records = json::parse(*one);
      ASSERT_EQ(records.size(), 1u) << *one;
      records[0].erase("createTimeUTC");
      if (c.stable) {
        EXPECT_EQ(records, reference);
      } else {
        EXPECT_EQ(records[0].size(), reference[0].size()) << *one;
      }
    }
  }
  hosts::SetCurrentHosts({});
}

// The events route reads the window from the end the events broadcaster
// remembered to now, and remembers nothing itself: the broadcaster's next
// window starts where it would have without the request. The host is
// configured by address and port, as the simulator's direct host is.
TEST(ServedVcsimTest, EventsRouteLeavesTheRememberedWindowAlone) {
  vmware::testing::TrustTestCa();
  testsupport::VcsimOptions options;
  options.esx = true;
  auto sim = testsupport::StartVcsim(options);
  ASSERT_NE(sim, nullptr);
  const model::Host host = testsupport::SimulatorHost(*sim, "uuid-esx", "reg-esx");
  hosts::SetCurrentHosts({host});
  testsupport::TempDir dir;
  const std::string configPath = (dir.path() / config::kConfigFileName).string();
  clar::ServiceInitFactoryImpl::GetServiceInit().SetupOsArgs(
      config::kConfigFileName, clar::kDefaultServiceLogFile, {"plugin", configPath}, 1, 2);
  const std::filesystem::path checksumFile = dir.path() / config::kChecksumFileName;

  config::PluginPath paths;
  paths.Events = "/events";
  logger::testing::CapturedLog log = logger::testing::CaptureLog("served-vcsim-events");
  server::ServedOperations served = Served(paths, nullptr, "", log.log);
  const server::DataQuery& events = served.data.at("/events");

  // Nothing remembered yet: the route answers and still writes nothing.
  auto first = events("tx-1");
  ASSERT_TRUE(first.ok()) << first.error().Text();
  json records = json::parse(*first);
  ASSERT_EQ(records.size(), 1u) << *first << log.Text();
  EXPECT_EQ(records[0]["ipAddress"], host.Address);
  EXPECT_EQ(records[0]["monitoringGroupType"], "VMWareEvent");
  EXPECT_FALSE(std::filesystem::exists(checksumFile));

  // A remembered end stays as it is, byte for byte.
  auto store = checksum::GetHandler();
  const vmwp::json::Time remembered(std::chrono::system_clock::now() - std::chrono::minutes(10));
  ASSERT_FALSE(store->SetChecksumData("tx", "", remembered, model::kChecksumEvent, host.Address));
  const std::string before = testsupport::ReadAll(checksumFile);
  auto second = events("tx-2");
  ASSERT_TRUE(second.ok()) << second.error().Text();
  EXPECT_EQ(json::parse(*second).size(), 1u) << *second;
  EXPECT_EQ(testsupport::ReadAll(checksumFile), before);
  EXPECT_EQ(store->GetChecksumData("tx", model::kChecksumEvent, host.Address)->LastSnapshotSentAt,
            remembered);
  hosts::SetCurrentHosts({});
}

}  // namespace
}  // namespace vmwp::app
