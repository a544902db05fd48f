// The collectors against a direct ESXi host of the simulator: the licence
// path of a host, no cluster, and the number of SOAP calls per collection,
// which must not grow with the number of VMs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.h"
#include "logger/log_capture.h"
#include "support/start_vcsim.h"
#include "vmware/asset/asset.h"
#include "vmware/inventory/inventory.h"
#include "vmware/performance/performance.h"
#include "vmware/relations/relations.h"

namespace vmwp::vmware {
namespace {

using nlohmann::json;
using testing::Collect;
using testing::Connect;
using testing::HostSystems;

const std::vector<std::string> kInventoryPaths = {"summary",   "config", "hardware",
                                                  "datastore", "vm",     "network"};

// The expected values are read from the same simulator through govc, so the test does not depend
// on the licence or version that the simulator happens to report.
TEST(CollectorsEsxTest, AssetLicenceAndInventoryOfADirectHost) {
  testsupport::VcsimOptions o;
  o.esx = true;
  auto sim = testsupport::StartVcsim(o);
  ASSERT_NE(sim, nullptr);
  auto session = Connect(*sim);
  ASSERT_NE(session, nullptr);
  auto hosts = HostSystems(*session, kInventoryPaths);
  ASSERT_EQ(hosts.size(), 1u);

  auto a = asset::NewAsset(logger::testing::CaptureLog("asset-esx").log);
  json r = Collect(*a, session, hosts[0], "127.0.0.1");
  EXPECT_EQ(r["isVCenter"], false);
  // The key goes to productName and the name to productKey.
  auto licences = sim->Govc({"license.ls", "-json"});
  ASSERT_TRUE(licences.ok()) << licences.error().Text();
  json govc = json::parse(licences->out);
  ASSERT_FALSE(govc.empty());
  // The record's first licence is compared with the last one that govc lists.
  EXPECT_EQ(r["softwareLicenses"][0]["productName"], govc.back()["LicenseKey"]);
  EXPECT_EQ(r["softwareLicenses"][0]["productKey"], govc.back()["Name"]);
  EXPECT_EQ(r["os"]["type"], "vmware esxi");
  // On a direct host the compute resource has the same name as the host inside it, hence the name
  // twice in the path.
  EXPECT_EQ(r["os"]["version"],
            testing::GovcValue(*sim, "/ha-datacenter/host/" + *hosts[0].name + "/" + *hosts[0].name,
                               "config.product.version"));

  auto inv = inventory::NewHostInventory(logger::testing::CaptureLog("inv-esx").log);
  json i = Collect(*inv, session, hosts[0], "127.0.0.1");
  EXPECT_EQ(i["isVCenter"], false);
  // The key must be absent, not null.
  EXPECT_FALSE(i["host"].contains("cluster"));
  EXPECT_EQ(i["guests"].size(), hosts[0].vm->size());
}

// Number of SOAP calls made by one collection of each kind, and the number of guests seen. All
// stay zero when CountCalls gives up early, which the exact guest counts in the test then expose.
struct CallCounts {
  size_t inventory = 0, relations = 0, performance = 0, guests = 0;
};

// Starts a simulator that writes its SOAP traffic to a trace file and counts the calls in that
// file. The file name holds the number of VMs and the process id, so that the two sizes and
// parallel test runs do not mix their traces.
CallCounts CountCalls(int vms) {
  CallCounts out;
  const std::string trace = ::testing::TempDir() + "/vcsim-trace-" + std::to_string(vms) + "-" +
                            std::to_string(::getpid()) + ".log";
  testsupport::VcsimOptions o;
  o.esx = true;
  o.flags = {"-vm", std::to_string(vms), "-trace", "-trace-file", trace};
  auto sim = testsupport::StartVcsim(o);
  if (!sim) return out;
  auto session = Connect(*sim);
  if (!session) return out;
  auto hosts = HostSystems(*session, kInventoryPaths);
  if (hosts.size() != 1u) return out;
  auto count = [&](NonVirtualizationMetrics& c) {
    // The trace also holds the login, the host retrieval and the collectors run earlier, so only
    // the difference between the two readings belongs to this collection.
    const size_t before = testsupport::TotalCalls(testsupport::TracedSoapCalls(trace));
    json r = Collect(c, session, hosts[0], "127.0.0.1");
    if (r.contains("guests")) out.guests = r["guests"].size();
    return testsupport::TotalCalls(testsupport::TracedSoapCalls(trace)) - before;
  };
  auto log = logger::testing::CaptureLog("calls").log;
  // The collector is a temporary that lives to the end of the statement, long enough for the
  // reference that count takes.
  out.inventory = count(*inventory::NewHostInventory(log));
  out.relations = count(*relations::NewRelations(log));
  out.performance = count(*performance::NewHostsPerformance(log));
  std::remove(trace.c_str());
  return out;
}

// The fixed limits catch a collection that becomes dearer for every host, and the equalities catch
// calls made per VM: one such call would give 38 more with 40 VMs than with 2.
TEST(CollectorsEsxTest, SoapCallsDoNotGrowWithTheNumberOfVms) {
  const CallCounts few = CountCalls(2);
  const CallCounts many = CountCalls(40);
  // Checked first, since a run that failed early would have zero calls in both counts and pass the
  // comparisons below.
  ASSERT_EQ(few.guests, 2u);
  ASSERT_EQ(many.guests, 40u);
  RecordProperty("inventory_calls", std::to_string(many.inventory));
  // Inventory: switches twice (guests and host), VMs, the VMs' datastores,
  // the host's datastores. Relations: the VMs. Performance: the counter
  // catalogue, the query, the datastores.
  EXPECT_LE(many.inventory, 5u);
  EXPECT_LE(many.relations, 1u);
  EXPECT_LE(many.performance, 3u);
  EXPECT_EQ(many.inventory, few.inventory);
  EXPECT_EQ(many.relations, few.relations);
  EXPECT_EQ(many.performance, few.performance);
}

}  // namespace
}  // namespace vmwp::vmware
