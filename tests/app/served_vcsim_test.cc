// The request server's collector routes against the simulator's direct host:
// requests that come in side by side each get the whole record of the host,
// the same as a request on its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/served.h"
#include "hosts/current_hosts.h"
#include "logger/log_capture.h"
#include "probe_server.h"
#include "support/simulator_host.h"
#include "support/start_vcsim.h"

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

}  // namespace
}  // namespace vmwp::app
