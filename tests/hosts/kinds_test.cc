// The table of kinds: every kind is well formed, keys are looked up
// exactly, and a malformed descriptor is named.
#include "hosts/kinds.h"

#include <gtest/gtest.h>

#include <set>

namespace vmwp::hosts {
namespace {

TEST(KindsTest, TheTableIsWellFormed) {
  EXPECT_EQ(KindsAreWellFormed(), std::vector<std::string>{});
  std::set<std::string> keys;
  for (const KindDescriptor* k : Kinds()) keys.insert(k->key);
  EXPECT_EQ(keys.size(), 14u);
}

TEST(KindsTest, AnUnknownKeyIsAnError) {
  struct Case {
    const char* key;
    bool found;
  };
  for (const Case& c : {Case{"services", true}, Case{"genericperformancecounterinfo", true},
                        Case{"vmPerformance", true}, Case{"Services", false}, Case{"", false},
                        Case{"service", false}}) {
    runtime::Result<const KindDescriptor*> got = FindKind(c.key);
    EXPECT_EQ(got.ok(), c.found) << c.key;
    if (got.ok()) {
      EXPECT_EQ(std::string((*got)->key), c.key);
    } else {
      EXPECT_EQ(got.error().Text(), std::string("no data kind \"") + c.key + "\"");
    }
  }
}

// The named operations' kinds are the table's own entries.
TEST(KindsTest, NamedKindsAreInTheTable) {
  for (const KindDescriptor* named :
       {&ServicesKind(), &PerformanceKind(), &EventsKind(), &SensorsKind(), &DatastoresKind(),
        &AssetKind(), &SystemstateKind(), &HostInventoryKind(), &RelationsKind(),
        &HostsPerformanceKind(), &GenericPerformanceKind(), &VmPerformanceKind()}) {
    EXPECT_EQ(FindKind(named->key).value(), named) << named->key;
  }
}

TEST(KindsTest, MalformedDescriptorsAreNamed) {
  KindDescriptor noConfig = ServicesKind();
  noConfig.key = "noConfig";
  noConfig.paths = {"summary"};
  KindDescriptor noCollector = AssetKind();
  noCollector.key = "noCollector";
  noCollector.newCollector = nullptr;
  const KindDescriptor& twice = SensorsKind();
  EXPECT_EQ(KindsAreWellFormed({&noConfig, &noCollector, &twice, &twice}),
            (std::vector<std::string>{
                "noConfig: its property paths lack \"config\", which tells a host among a "
                "vCenter's",
                "noCollector: a collected kind needs a collector and its two messages",
                "sensors: the key is not unique", "sensors: the key is not unique"}));
}

// A kind's broker path is the configuration field its descriptor names.
TEST(KindsTest, BrokerPathsComeFromTheDescriptor) {
  config::BrokerPath paths;
  paths.Service = "/svc";
  paths.GenericPerfBroker = "/ctr";
  paths.VmPerformance = "/vms";
  EXPECT_EQ(BrokerPathOf(paths, ServicesKind()), "/svc");
  EXPECT_EQ(BrokerPathOf(paths, GenericPerformanceKind()), "/ctr");
  EXPECT_EQ(BrokerPathOf(paths, VmPerformanceKind()), "/vms");
  EXPECT_EQ(BrokerPathOf(paths, *FindKind("hostsInfo").value()), "");
}

}  // namespace
}  // namespace vmwp::hosts
