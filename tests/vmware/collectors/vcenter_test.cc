// Every collector against the simulator in vCenter mode, compared with
// govc's view of the same objects: a cluster host and the standalone host,
// a VM with a snapshot tree and an endpoint id in its extra configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "harness.h"
#include "logger/log_capture.h"
#include "runtime/strings.h"
#include "support/start_vcsim.h"
#include "vim/types/datetime.h"
#include "vmware/asset/asset.h"
#include "vmware/collector_state.h"
#include "vmware/genericPerformance/generic_performance.h"
#include "vmware/inventory/inventory.h"
#include "vmware/performance/performance.h"
#include "vmware/relations/relations.h"
#include "vmware/systemstate/systemstate.h"

namespace vmwp::vmware {
namespace {

using nlohmann::json;
using testing::Collect;
using testing::Connect;
using testing::GovcLines;
using testing::GovcValue;
using testing::HostSystems;
using testing::Named;

// Both paths serve twice: govc takes the whole path, and Run finds the host by the last element,
// so that element must be the host's own name.
constexpr const char* kClusterHost = "/DC0/host/DC0_C0/DC0_C0_H0";
constexpr const char* kStandaloneHost = "/DC0/host/DC0_H0/DC0_H0";

// "/DC0/host/DC0_C0/DC0_C0_H0" gives "DC0_C0_H0". Without a slash rfind returns npos, npos + 1
// wraps to 0, and the whole text comes back.
std::string Last(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

class CollectorsVCenterTest : public ::testing::Test {
 protected:
  // One simulator serves the whole suite, so what is changed here is seen by every test. The order
  // of the snapshots matters: "child" is made while "root" is the current snapshot and so hangs
  // below it, which the standalone host's test relies on.
  static void SetUpTestSuite() {
    sim_ = testsupport::StartVcsim().release();
    // Leaves sim_ null, on which SetUp fails each test before its body can dereference it.
    if (!sim_) return;
    testing::Govc(*sim_, {"snapshot.create", "-vm", "DC0_H0_VM0", "root"});
    testing::Govc(*sim_, {"snapshot.create", "-vm", "DC0_H0_VM0", "child"});
    // The spaces around 12345 are deliberate: the relations test expects the id without them.
    testing::Govc(*sim_,
                  {"vm.change", "-vm", "DC0_H0_VM0", "-e", "guestinfo.KestramondeID= 12345 "});
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(sim_, nullptr); }

  // Opens a session of its own, reads the hosts with the given property paths, picks the one named
  // by the end of hostPath and hands it to the collector. A failed connection or an unknown host
  // gives a null record, on which the caller's comparisons fail.
  static json Run(NonVirtualizationMetrics& c, const std::vector<std::string>& paths,
                  const std::string& hostPath, const model::PerformanceCounterConfig& cfg = {}) {
    auto session = Connect(*sim_);
    if (!session) return {};
    auto hosts = HostSystems(*session, paths);
    const auto* host = Named(hosts, Last(hostPath));
    if (!host) return {};
    return Collect(c, session, *host, "127.0.0.1", cfg);
  }

  static testsupport::Vcsim* sim_;
};

testsupport::Vcsim* CollectorsVCenterTest::sim_ = nullptr;

TEST_F(CollectorsVCenterTest, HostInventoryOfAClusterHost) {
  auto log = logger::testing::CaptureLog("inventory-vc");
  auto c = inventory::NewHostInventory(log.log);
  json r = Run(*c, {"summary", "config", "hardware", "datastore", "vm", "network"}, kClusterHost);
  EXPECT_EQ(r["isVCenter"], true);
  EXPECT_EQ(r["hostType"], "ESXi");
  const json& host = r["host"];
  EXPECT_EQ(host["name"], "DC0_C0_H0");
  EXPECT_EQ(host["uuid"], GovcValue(*sim_, kClusterHost, "hardware.systemInfo.uuid"));

  const json& cluster = host["cluster"];
  EXPECT_EQ(cluster["name"], "DC0_C0");
  EXPECT_EQ(cluster["dataCenterName"], "DC0");
  // govc prints text while the record holds a number, hence the conversion before comparing.
  EXPECT_EQ(cluster["totalVmotions"],
            std::stoi(GovcValue(*sim_, "/DC0/host/DC0_C0", "summary.numVmotions")));
  // Sets, because the order of the nodes in the record and in govc's listing need not agree.
  std::set<std::string> nodes, govcNodes;
  for (const json& n : cluster["nodes"]) {
    nodes.insert(n["name"]);
    EXPECT_EQ(n["state"], "connected");
  }
  for (const auto& line : GovcLines(*sim_, {"find", "/DC0/host/DC0_C0", "-type", "h"})) {
    govcNodes.insert(Last(line));
  }
  EXPECT_EQ(nodes, govcNodes);

  // An assertion, not an expectation: `host` is const, and indexing a const JSON array past its
  // end is undefined.
  ASSERT_EQ(host["storage"]["datastores"].size(), 1u);
  const json& ds = host["storage"]["datastores"][0];
  EXPECT_EQ(ds["name"], "LocalDS_0");
  EXPECT_EQ(ds["capacityInBytes"].get<uint64_t>(),
            std::stoull(GovcValue(*sim_, "/DC0/datastore/LocalDS_0", "summary.capacity")));

  ASSERT_FALSE(host["virtualSwitches"].empty());
  const json& vs = host["virtualSwitches"][0];
  EXPECT_EQ(vs["type"], "StandardVirtualSwitch");
  auto info = GovcLines(*sim_, {"host.vswitch.info", "-host", kClusterHost});
  ASSERT_FALSE(info.empty());
  // govc prints the switch's name within a labelled line, so the name is searched for in that line
  // and not compared with all of it.
  EXPECT_NE(info[0].find(vs["name"].get<std::string>()), std::string::npos) << info[0];

  // The guests of this host, each with the state govc sees.
  const std::string vmList = GovcValue(*sim_, kClusterHost, "vm");
  // govc joins the references with commas, so two VMs give one comma and 1 + 1 = 2. An empty list
  // has no comma either and must count as 0, which is what the second term is for.
  ASSERT_EQ(r["guests"].size(), static_cast<size_t>(std::count(vmList.begin(), vmList.end(), ',') +
                                                    (vmList.empty() ? 0 : 1)));
  for (const json& g : r["guests"]) {
    const std::string name = g["guestName"];
    EXPECT_EQ(g["vmState"], GovcValue(*sim_, "/DC0/vm/" + name, "runtime.powerState"));
    EXPECT_EQ(g["instanceId"], GovcValue(*sim_, "/DC0/vm/" + name, "config.instanceUuid"));
    EXPECT_EQ(g["datastores"][0]["name"], "LocalDS_0");
    EXPECT_TRUE(g.contains("dependentToolsInstalled"));
  }
  // A search for absence passes on any text that does not occur, so this spelling has to stay the
  // one that is logged.
  EXPECT_EQ(log.Text().find("DataNotRetrivedErr"), std::string::npos) << log.Text();
}

TEST_F(CollectorsVCenterTest, StandaloneHostHasAClusterWithOnlyItsAlwaysWrittenKeys) {
  auto log = logger::testing::CaptureLog("inventory-standalone");
  auto c = inventory::NewHostInventory(log.log);
  json r =
      Run(*c, {"summary", "config", "hardware", "datastore", "vm", "network"}, kStandaloneHost);
  // The two raw strings join into one document. The comparison is of the whole object, so an extra
  // key such as "name" or "nodes" fails it as much as a missing one.
  EXPECT_EQ(r["host"]["cluster"], json::parse(R"({"haEnabled":null,"dpmEnabled":null,)"
                                              R"("drsEnabled":null,"totalVmotions":0})"));
  // A standalone host has no cluster: that is no error.
  EXPECT_FALSE(log.Has("Error in getting cluster info")) << log.Text();
  EXPECT_FALSE(log.Has("ERROR")) << log.Text();

  // The snapshot tree and its flat list, names as govc shows them.
  const json* vm = nullptr;
  // `vm` points into r, so r must stay unchanged while it is used.
  for (const json& g : r["guests"]) {
    if (g["guestName"] == "DC0_H0_VM0") vm = &g;
  }
  ASSERT_NE(vm, nullptr);
  auto tree = GovcLines(*sim_, {"snapshot.tree", "-vm", "DC0_H0_VM0"});
  // Both the first and the second line of the tree are read below.
  ASSERT_GE(tree.size(), 2u);
  EXPECT_EQ((*vm)["snapshots"][0]["name"], tree[0]);
  // govc indents a child below its parent, so the line is trimmed before it is compared.
  EXPECT_EQ((*vm)["snapshots"][0]["childSnapshots"][0]["name"],
            std::string(runtime::TrimSpace(tree[1])));
  EXPECT_EQ((*vm)["snapshotsCount"], 2);
  // The flat list puts the child before its parent, the reverse of the order in which they were
  // made.
  EXPECT_EQ((*vm)["snapshotsList"][0]["name"], "child");
  EXPECT_EQ((*vm)["snapshotsList"][1]["name"], "root");
  // Root does have a child, yet its entry in the flat list leaves the subtree out; the nesting is
  // found under "snapshots".
  EXPECT_FALSE((*vm)["snapshotsList"][1].contains("childSnapshots"));
}

TEST_F(CollectorsVCenterTest, RelationsCarryTheEndpointIdInVmOrder) {
  auto c = relations::NewRelations(logger::testing::CaptureLog("relations-vc").log);
  json r = Run(*c, {"summary", "config", "hardware", "vm"}, kStandaloneHost);
  EXPECT_EQ(r["isVCenter"], true);
  EXPECT_EQ(r["name"], "DC0_H0");
  EXPECT_EQ(r["relationshipType"], "Host");
  EXPECT_EQ(r["uniqueId"], GovcValue(*sim_, kStandaloneHost, "hardware.systemInfo.uuid"));
  ASSERT_EQ(r["relatedTo"].size(), 2u);
  for (const json& g : r["relatedTo"]) {
    EXPECT_EQ(g["relationshipType"], "Guest");
    EXPECT_EQ(g["uniqueId"],
              GovcValue(*sim_, "/DC0/vm/" + g["name"].get<std::string>(), "config.instanceUuid"));
    if (g["name"] == "DC0_H0_VM0") {
      // Set as " 12345 " in SetUpTestSuite, so this also checks that the surrounding spaces are
      // removed.
      EXPECT_EQ(g["endpointId"], "12345");
    } else {
      // A VM without the setting lacks the key altogether; a null or an empty string would fail
      // here.
      EXPECT_FALSE(g.contains("endpointId"));
    }
  }
}

TEST_F(CollectorsVCenterTest, AssetOnVCenterHasNoLicenceForAnUnknownName) {
  auto c = asset::NewAsset(logger::testing::CaptureLog("asset-vc").log);
  json r = Run(*c, {"summary", "config", "hardware"}, kClusterHost);
  EXPECT_EQ(r["isVCenter"], true);
  EXPECT_EQ(r["system"]["systemName"], "DC0_C0_H0");
  // The first processor entry is held against the core count of the whole host.
  EXPECT_EQ(r["processors"][0]["numberOfCores"],
            std::stoi(GovcValue(*sim_, kClusterHost, "summary.hardware.numCpuCores")));
  // The simulator's assignments carry no entity name: no assignment matches.
  EXPECT_EQ(r["softwareLicenses"], json::parse("[{}]"));
}

TEST_F(CollectorsVCenterTest, SystemStateReportsTheBootTime) {
  auto c = systemstate::NewSystemstate();
  json r = Run(*c, {"runtime", "config"}, kClusterHost);
  EXPECT_EQ(r["isVCenter"], true);
  auto govc = GovcValue(*sim_, kClusterHost, "runtime.bootTime");
  // govc prints Go's time form "2006-01-02 15:04:05.999999999 +0000 UTC".
  std::string rfc = govc.substr(0, 10) + "T" + govc.substr(11, govc.find(' ', 11) - 11) + "Z";
  // "2006-01-02 15:04:05.5 +0000 UTC" has become "2006-01-02T15:04:05.5Z": ten characters of date,
  // then the time from position 11 up to the next space. The appended Z is right because govc
  // prints the time in UTC.
  auto want = vim::types::ParseDateTime(rfc);
  auto got = vim::types::ParseDateTime(r["startupStatus"]["lastBootUpTimeUTC"].get<std::string>());
  ASSERT_TRUE(want.ok() && got.ok()) << rfc;
  // Parsed times are compared, not texts, since the two forms may write the fraction of a second
  // differently.
  EXPECT_EQ(*got, *want);
}

TEST_F(CollectorsVCenterTest, HostPerformanceHasStorageOfEveryDatastore) {
  auto c = performance::NewHostsPerformance(logger::testing::CaptureLog("perf-vc").log);
  json r = Run(*c, {"summary", "config", "hardware", "datastore"}, kClusterHost);
  EXPECT_EQ(r["name"], "performanceCollection");
  // The record is printed on failure, because a wrong count alone would not show which part is
  // missing.
  ASSERT_EQ(r["processors"].size(), 1u) << r.dump();
  EXPECT_EQ(r["processors"][0]["cpus"][0]["name"], "cpu0");
  const json& part = r["storages"][0]["storages"][0]["partitions"][0];
  EXPECT_EQ(part["name"], "LocalDS_0");
  EXPECT_EQ(part["metric"]["totalSpaceBytes"].get<int64_t>(),
            std::stoll(GovcValue(*sim_, "/DC0/datastore/LocalDS_0", "summary.capacity")));
  EXPECT_EQ(r["memory"][0]["physicalTotalBytes"].get<int64_t>(),
            std::stoll(GovcValue(*sim_, kClusterHost, "hardware.memorySize")));
}

TEST_F(CollectorsVCenterTest, GenericCountersYieldExactlyTheKnownOnes) {
  auto log = logger::testing::CaptureLog("generic-vc");
  auto c = genericPerformance::NewHostsGenericPerformance(log.log);
  model::PerformanceCounterConfig cfg;
  // Four cases: a counter with a leading space that must still be found, a plain one, an unknown
  // one that must be logged, and an empty counter that must add nothing to the result.
  for (auto [object, counter] :
       std::vector<std::pair<std::string, std::string>>{{"cpu", " usage.average"},
                                                        {"mem", "usage.average"},
                                                        {"cpu", "bogus.none"},
                                                        {"disk", ""}}) {
    model::PerformancePaths p;
    p.Path.Object = object;
    p.Path.Counter = counter;
    cfg.PerformancePaths.push_back(p);
  }
  json r = Run(*c, {"summary", "config", "hardware", "datastore"}, kClusterHost, cfg);
  std::set<std::string> got;
  for (const json& o : r["object"]) {
    for (const json& counter : o["counters"]) {
      // Object and counter are joined with a dot, so "cpu" and "usage.average" give
      // "cpu.usage.average", the form of the expected set.
      got.insert(o["name"].get<std::string>() + "." + counter["name"].get<std::string>());
      for (const json& i : counter["instances"]) EXPECT_EQ(i["value"]["type"], 1);
    }
  }
  EXPECT_EQ(got, (std::set<std::string>{"cpu.usage.average", "mem.usage.average"})) << r.dump();
  EXPECT_TRUE(log.Has("counter cpu.bogus.none not a valid")) << log.Text();
}

// One row of the table the last three tests loop over, so that a session or logging rule is
// checked on every collector listed.
struct Kind {
  const char* name;
  // A plain function pointer: a factory must have exactly this signature, or be wrapped in a
  // lambda that captures nothing.
  std::shared_ptr<NonVirtualizationMetrics> (*make)(std::shared_ptr<logger::Log>);
  // The host properties read before collecting, which differ from collector to collector.
  std::vector<std::string> paths;
};

// A collector added here is picked up by the three tests below. Systemstate's factory takes no
// log, so a lambda drops the argument.
std::vector<Kind> Kinds() {
  const std::vector<std::string> perf = {"summary", "config", "hardware", "datastore"};
  return {
      {"asset", &asset::NewAsset, {"summary", "config", "hardware"}},
      {"systemstate",
       [](std::shared_ptr<logger::Log>) { return systemstate::NewSystemstate(); },
       {"runtime", "config"}},
      {"inventory",
       &inventory::NewHostInventory,
       {"summary", "config", "hardware", "datastore", "vm", "network"}},
      {"relations", &relations::NewRelations, {"summary", "config", "hardware", "vm"}},
      {"performance", &performance::NewHostsPerformance, perf},
      {"generic", &genericPerformance::NewHostsGenericPerformance, perf},
  };
}

// Names one counter the simulator knows, so that the generic collector has something to ask the
// server for. The other collectors are handed the same configuration.
model::PerformanceCounterConfig CpuUsage() {
  model::PerformanceCounterConfig cfg;
  cfg.PerformancePaths.emplace_back().Path = {"cpu", "usage.average", "", ""};
  return cfg;
}

// The worker drops its session after GetData; the collector must not keep
// it, so that the last release logs it out.
TEST_F(CollectorsVCenterTest, NoCollectorKeepsTheSessionAfterGetData) {
  for (const Kind& k : Kinds()) {
    auto session = Connect(*sim_);
    ASSERT_NE(session, nullptr);
    auto hosts = HostSystems(*session, k.paths);
    const auto* host = Named(hosts, "DC0_C0_H0");
    ASSERT_NE(host, nullptr);
    // Must be taken before the session is moved away below, when `session` is left empty.
    std::weak_ptr<vim::Session> weak = session;
    // The collector stays alive until the end of the loop body; were it gone before the check, an
    // expired pointer would say nothing about what it keeps.
    auto c = k.make(logger::testing::CaptureLog(std::string("keep-") + k.name).log);
    // Moved and not copied: a reference left in this test would itself keep the session alive and
    // fail the check.
    json r = Collect(*c, std::move(session), *host, "127.0.0.1", CpuUsage());
    // Shows that a real collection took place before the session was let go.
    EXPECT_EQ(r["isVCenter"], true) << k.name;
    EXPECT_TRUE(weak.expired()) << k.name;
  }
}

// Every server call fails on a session the server has logged out; what is
// logged then names no user or password.
TEST_F(CollectorsVCenterTest, FailuresAreLoggedWithoutCredentials) {
  for (const Kind& k : Kinds()) {
    auto session = Connect(*sim_);
    ASSERT_NE(session, nullptr);
    auto hosts = HostSystems(*session, k.paths);
    const auto* host = Named(hosts, "DC0_C0_H0");
    ASSERT_NE(host, nullptr);
    // Comes after the hosts were read, which needs a live session, and before the collector gets
    // it. Logout returns an error, so false means it succeeded.
    ASSERT_FALSE(session->Logout(testsupport::Bg()));
    auto log = logger::testing::CaptureLog(std::string("creds-") + k.name);
    auto c = k.make(log.log);
    json r = Collect(*c, std::move(session), *host, "127.0.0.1", CpuUsage());
    // Even with its calls failing, a collector must deliver a record.
    EXPECT_FALSE(r.is_null()) << k.name;
    // Systemstate is left out because its factory takes no log, so nothing of it can reach this
    // capture.
    if (std::string(k.name) != "systemstate") {
      EXPECT_NE(log.Text(), "") << k.name << ": a failure should have been logged";
    }
    EXPECT_EQ(log.Text().find(sim_->password()), std::string::npos) << log.Text();
    // Looks for the name followed by a colon, as in the user:password part of a URL; the bare name
    // in a message would pass.
    EXPECT_EQ(log.Text().find(sim_->username() + ":"), std::string::npos) << log.Text();
  }
}

// A stop ends a collection's calls; what they could not read is no failure
// of the host's, so no collector logs any of it.
TEST_F(CollectorsVCenterTest, CallsAStopEndedAreNotLoggedAsFailures) {
  for (const Kind& k : Kinds()) {
    // The checks below do not print the collector's name themselves; the trace adds it to each
    // failure.
    SCOPED_TRACE(k.name);
    auto session = Connect(*sim_);
    ASSERT_NE(session, nullptr);
    auto hosts = HostSystems(*session, k.paths);
    const auto* host = Named(hosts, "DC0_C0_H0");
    ASSERT_NE(host, nullptr);
    auto log = logger::testing::CaptureLog(std::string("stopped-") + k.name);
    auto c = k.make(log.log);
    // Cancelled before the collector sees it, so the outcome does not depend on timing. The
    // session and the hosts were obtained earlier, apart from this context.
    auto [stopped, stop] = runtime::WithCancel(testsupport::Bg());
    stop();
    model::Host h;
    h.Address = "127.0.0.1";
    // Calls the collector directly, since the Collect helper is given no context. SetAttribute
    // comes first because it supplies the context, session and host that GetData works with.
    c->SetAttribute(stopped, std::move(session), h, *host, CpuUsage());
    c->GetData("tx-stopped");
    EXPECT_FALSE(log.Has("context canceled")) << log.Text();
  }
}

}  // namespace
}  // namespace vmwp::vmware
