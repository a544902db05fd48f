// The metrics facade over a fake vSphere metrics service: the classic
// frame and its rules, each classic kind's fields, the event windows and
// the collector fan-out.
#include "hosts/metrics_facade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "config/checksum_file.h"
#include "hosts/current_hosts.h"
#include "json/record.h"
#include "logger/log_capture.h"
#include "metrics_fakes.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/unused_vsphere.h"
#include "util/host_match.h"
#include "util/host_values.h"
#include "vmware/host_index.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;
using clock::testing::FixedClock;
using testing::Endpoint;
using testing::FakeCollector;
using testing::FakeVSphere;
using testing::System;

model::Host Host(std::string address, std::string regID = "") {
  model::Host h;
  h.Address = std::move(address);
  // Reads h.Address and not the parameter, whose content was moved away in the line before.
  h.UUID = "uuid-" + h.Address;
  h.RegID = std::move(regID);
  return h;
}

json::Time At(const char* rfc3339) {
  return json::ParseRFC3339(rfc3339).value();
}

std::string Encode(const monitoring::HostData& d) {
  return json::Marshal(d).value();
}

// Common ground for the facade tests: doubles for vSphere, clock and log, and a checksum store in
// a temporary directory. A facade takes the doubles that the fixture holds when it is built, so a
// test that replaces vs_ or log_ has to do so before it calls Facade(). The list of hosts is not
// part of the fixture; it is set for the whole process through SetCurrentHosts.
class MetricsFacadeTest : public ::testing::Test {
 protected:
  // The member dir_ is declared first, so the directory exists when the path is made here and
  // outlives the store on destruction. The store finds its place through the configuration path,
  // and its checksum file lands in the same directory, which is where the event window test looks
  // for it.
  MetricsFacadeTest() : log_(logger::testing::CaptureLog("metrics-facade-test")) {
    std::string path = (dir_.path() / config::kConfigFileName).string();
    store_ = checksum::NewHandler(config::NewCfgService([path] { return path; }), log_.log,
                                  std::make_shared<config::sConfig>());
  }
  // The host list outlives the test object. Without this reset, a test that expects "no hosts
  // found" could see the hosts of the test before it.
  ~MetricsFacadeTest() override { SetCurrentHosts({}); }

  // Leaving out the collector is enough for the classic operations. The collector-based ones
  // return no records without one.
  std::shared_ptr<metrics> Facade(std::shared_ptr<vmware::NonVirtualizationMetrics> nvm = nullptr) {
    return std::make_shared<metrics>(vs_, std::move(nvm), store_, clock_, log_.log);
  }
  // A direct host at `address` that sees itself under that address.
  Endpoint& Direct(const std::string& address) {
    // Hands back the endpoint itself, so that a test can go on to change one property of it, such
    // as a login error or a version. The entry belongs to the current vs_, and replacing vs_ means
    // setting the hosts up again.
    Endpoint& e = vs_->endpoints[address];
    e.systems = std::vector<vim::types::HostSystem>{System("host-" + address, {address})};
    return e;
  }

  testsupport::TempDir dir_;
  logger::testing::CapturedLog log_;
  std::shared_ptr<checksum::ChecksumServ> store_;
  std::shared_ptr<FakeVSphere> vs_ = std::make_shared<FakeVSphere>();
  // Time stands still at 07:00 until a test moves it, which gives the event windows exact bounds.
  std::shared_ptr<FixedClock> clock_ = std::make_shared<FixedClock>(At("2024-05-06T07:00:00Z"));
};

TEST(VersionTest, FirstTwoCharactersWithinFiveToNine) {
  struct Case {
    std::string text;
    double want;  // 0: refused
    const char* error;
  };
  // Just the first two characters are parsed as a number, and the result has to lie within 5 to 9.
  // "6.7" is read as "6." and gives 6, not 6.7; "10.0" is read as "10" and is refused for its
  // size; "v7.0" is read as "v7" and fails in the parsing. A text of fewer than two characters is
  // refused before that.
  const Case cases[] = {
      {"7.0.3.0", 7, nullptr},
      {"6.7", 6, nullptr},
      {"5.5", 5, nullptr},
      {"5.0", 5, nullptr},
      {"9.0", 9, nullptr},
      {"4.1", 0, "error_wrong_esxi_version"},
      {"10.0", 0, "error_wrong_esxi_version"},
      {"7", 0, "api version \"7\" is too short"},
      {"", 0, "api version \"\" is too short"},
      {"v7.0", 0, "strconv.ParseFloat: parsing \"v7\": invalid syntax"},
  };
  for (const Case& c : cases) {
    auto vs = std::make_shared<FakeVSphere>();
    vs->endpoints["h"].version = c.text;
    // Collector, store and clock are null because checking a version involves just the vSphere
    // service and the log.
    metrics m(vs, nullptr, nullptr, nullptr, logger::Get());
    auto got = m.validateVersion(Host("h"));
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      EXPECT_EQ(got.error().Text(), c.error) << c.text;
    }
  }
  // An error from the host itself is passed on with its text unchanged, distinct from the errors
  // about a version that was received.
  auto vs = std::make_shared<FakeVSphere>();
  vs->endpoints["h"].version = runtime::Error::New("connection refused");
  EXPECT_EQ(metrics(vs, nullptr, nullptr, nullptr, logger::Get()).version(Host("h")).error().Text(),
            "connection refused");
}

TEST(HostSelectionTest, RulesAAndB) {
  using Systems = std::vector<vim::types::HostSystem>;
  struct Case {
    const char* name;
    Systems systems;
    std::vector<std::string> wantA, wantB;  // ids, in order
  };
  const Case cases[] = {
      {"one system, other address", {System("a", {"10.0.0.9"})}, {"a"}, {}},
      {"one system without network", {System("a", {})}, {"a"}, {}},
      {"one system, matching", {System("a", {"10.0.0.1"})}, {"a"}, {"a"}},
      {"several, one matching",
       {System("a", {"10.0.0.9"}), System("b", {}), System("c", {"10.0.0.8", "10.0.0.1"})},
       {"c"},
       {"c"}},
      {"several, none matching", {System("a", {"10.0.0.9"}), System("b", {"10.0.0.8"})}, {}, {}},
      {"an address twice",
       {System("a", {"10.0.0.1", "10.0.0.1"}), System("b", {})},
       {"a"},
       {"a", "a"}},
  };
  auto ids = [](const std::vector<const vim::types::HostSystem*>& v) {
    std::vector<std::string> out;
    for (auto* hs : v) out.push_back(hs->self.value);
    return out;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(util::PickHostSystems(c.systems, util::AddressMatch("10.0.0.1"),
                                        util::HostRule::kOnlyOrMatching)),
              c.wantA)
        << c.name;
    EXPECT_EQ(ids(util::PickHostSystems(c.systems, util::AddressMatch("10.0.0.1"),
                                        util::HostRule::kEachMatchingAddress)),
              c.wantB)
        << c.name;
  }
}

// Hosts configured with a port, by IPv6 literal or by name, over two host
// systems (so that rule A compares too); the choice among a vCenter's host
// systems from its index is rule A's.
TEST(HostSelectionTest, AddressWithPortAndNames) {
  const std::vector<vim::types::HostSystem> systems = {
      System("a", {"10.0.0.9"}), System("c", {"10.0.0.8", "10.0.0.1"}), System("d", {})};
  struct Case {
    const char* configured;
    std::vector<std::string> resolved;  // what a name resolved to
    std::vector<std::string> wantA, wantB;
  };
  const Case cases[] = {
      {"10.0.0.1", {}, {"c"}, {"c"}},
      {"10.0.0.1:8443", {}, {"c"}, {"c"}},
      {"[10.0.0.1]:443", {}, {"c"}, {"c"}},
      {"10.0.0.10:443", {}, {}, {}},  // no prefix match
      {"[fe80::1]:443", {}, {}, {}},
      {"fe80::1", {}, {}, {}},
      {"esx01.example.com", {"10.0.0.1"}, {"c"}, {"c"}},
      // A name that resolves to two addresses of one host system is one
      // record, not two.
      {"esx01.example.com:443", {"10.0.0.8", "10.0.0.1"}, {"c"}, {"c"}},
      {"esx02.example.com", {"10.0.0.7"}, {}, {}},
      {"unresolved.example.com", {}, {}, {}},
  };
  vmware::HostIndex index;
  index.vcenter = true;
  for (const auto& hs : systems) index.systems.push_back(vmware::IndexEntry(hs));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    const util::AddressMatch match(c.configured, c.resolved);
    std::vector<std::string> a, b, picked;
    for (auto* hs : util::PickHostSystems(systems, match, util::HostRule::kOnlyOrMatching))
      a.push_back(hs->self.value);
    for (auto* hs : util::PickHostSystems(systems, match, util::HostRule::kEachMatchingAddress))
      b.push_back(hs->self.value);
    for (const auto& ref : vmware::PickFromIndex(index, match)) picked.push_back(ref.value);
    EXPECT_EQ(a, c.wantA);
    EXPECT_EQ(b, c.wantB);
    EXPECT_EQ(picked, c.wantA) << "the index picks what rule A keeps";
  }
}

// Every classic operation over the same fleet.
struct ClassicKind {
  const char* name;
  // Points to the form that returns the whole answer. HostServices and Sensors also have a form
  // that takes a callback, and the type of this pointer is what selects between the two.
  runtime::Result<model::Metrics> (metrics::*op)(const std::string&);
  const char* type;
  const char* noHosts;
  const char* failed;
  // The property paths that the kind asks of the host systems, compared in this order.
  std::vector<std::string> paths;
};

// The tests that loop over this table check a new kind as soon as it has a row here. The messages
// are written out in full because they cannot be built from the name: the row "events" has the
// type "VMWareEvent" without the final s.
const ClassicKind kClassic[] = {
    {"services",
     &metrics::HostServices,
     "VMWareServices",
     "no hosts found for monitoring service broadcaster",
     "Unable to fetch Services Data",
     {"config"}},
    {"performance",
     &metrics::Performance,
     "VMWarePerformance",
     "no hosts found for monitoring performance broadcaster",
     "Unable to fetch Performance Data",
     {"summary", "config"}},
    {"events",
     &metrics::Events,
     "VMWareEvent",
     "no hosts found for monitoring events broadcaster",
     "Unable to fetch Events Data",
     {"config"}},
    {"datastores",
     &metrics::Datastores,
     "VMWareDatastore",
     "no hosts found for monitoring datastores broadcaster",
     "Unable to fetch Datastores Data",
     {"config", "datastore"}},
    {"sensors",
     &metrics::Sensors,
     "VMWareSensor",
     "no hosts found for monitoring sensors broadcaster",
     "Unable to fetch Sensors Data",
     {"runtime", "config"}},
};

TEST_F(MetricsFacadeTest, ClassicEmptyHostListIsTheKindsError) {
  auto m = Facade();
  for (const ClassicKind& k : kClassic) {
    auto got = ((*m).*k.op)("tx");
    // An empty host list fails the whole run through the returned error, and the log gets no entry
    // about a single host.
    EXPECT_EQ(got.error().Text(), k.noHosts) << k.name;
  }
  EXPECT_FALSE(log_.Has("DataNotRetrivedErr")) << log_.Text();
}

TEST_F(MetricsFacadeTest, ClassicFailingHostIsLoggedAndSkipped) {
  for (const ClassicKind& k : kClassic) {
    SCOPED_TRACE(k.name);
    vs_ = std::make_shared<FakeVSphere>();
    log_ = logger::testing::CaptureLog(std::string("metrics-facade-") + k.name);
    Direct("10.0.0.1");
    Direct("10.0.0.2").loginError = runtime::Error::New("dial tcp 10.0.0.2:443: refused");
    Direct("10.0.0.3");
    SetCurrentHosts({Host("10.0.0.1", "r1"), Host("10.0.0.2"), Host("10.0.0.3", "r3")});
    auto got = ((*Facade()).*k.op)("tx-7");
    ASSERT_TRUE(got.ok()) << got.error().Text();
    ASSERT_EQ(got->Data.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const auto& d = *got->Data[i];
      const std::string address = i == 0 ? "10.0.0.1" : "10.0.0.3";
      EXPECT_EQ(d.IPAddress, address);
      EXPECT_EQ(d.HostName, address);
      EXPECT_EQ(d.UUID, "uuid-" + address);
      EXPECT_EQ(d.RegID, i == 0 ? "r1" : "r3");
      EXPECT_EQ(d.MonitoringGroupType, k.type);
      EXPECT_FALSE(d.IsVCenter);
    }
    EXPECT_TRUE(
        log_.Has(std::string("DataNotRetrivedErr ") + k.failed +
                 " for host with IP 10.0.0.2,error : failed to create vmware client for host "
                 "with IP : 10.0.0.2 vcenterIP , error is dial tcp 10.0.0.2:443: refused"))
        << log_.Text();
    EXPECT_EQ(vs_->calls().paths.front(), k.paths);
    // Nothing but the facade's own endpoints held the sessions, and they
    // went with the facade.
    for (const auto& s : vs_->calls().sessions) EXPECT_TRUE(s.expired());
  }
}

// A run that meets a lost session logs in anew, once for its hosts, and
// collects the host that met it in the same run; later runs keep the new
// session.
TEST_F(MetricsFacadeTest, ARunThatMeetsALostSessionTriesTheHostOnceMore) {
  for (const ClassicKind& k : kClassic) {
    SCOPED_TRACE(k.name);
    vs_ = std::make_shared<FakeVSphere>();
    log_ = logger::testing::CaptureLog(std::string("metrics-lost-") + k.name);
    Direct("10.0.0.1").lostSessions = 1;
    Direct("10.0.0.2");
    SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2")});
    auto m = Facade();
    for (int run = 0; run < 3; ++run) {
      auto got = ((*m).*k.op)("tx");
      ASSERT_TRUE(got.ok());
      ASSERT_EQ(got->Data.size(), 2u) << log_.Text();
      EXPECT_EQ(got->Data[0]->IPAddress, "10.0.0.1");
    }
    EXPECT_FALSE(log_.Has("DataNotRetrivedErr")) << log_.Text();
    EXPECT_EQ(vs_->calls().sessions.size(), 3u) << "a login for each host, and one after the loss";
  }
}

// Facades that share an engine (the broadcasters') ask a host its version
// once between them; one of its own asks again.
TEST_F(MetricsFacadeTest, FacadesThatShareVersionsCheckAHostOnce) {
  Direct("10.0.0.1");
  SetCurrentHosts({Host("10.0.0.1")});
  const FacadeShare shared{std::make_shared<CollectionEngine>(
      CollectionPolicy{}, runtime::Context::Background(), log_.log)};
  auto facade = [&](FacadeShare share) {
    return std::make_shared<metrics>(vs_, nullptr, store_, clock_, log_.log, nullptr,
                                     runtime::Context::Background(), CollectionPolicy{}, share);
  };
  ASSERT_TRUE(facade(shared)->HostServices("tx-1").ok());
  ASSERT_TRUE(facade(shared)->Sensors("tx-2").ok());
  EXPECT_EQ(vs_->versionChecks, 1);
  ASSERT_TRUE(facade({})->HostServices("tx-3").ok());
  EXPECT_EQ(vs_->versionChecks, 2);
}

TEST_F(MetricsFacadeTest, ClassicWrongVersionFailsTheHost) {
  Direct("10.0.0.1").version = std::string("10.0");
  SetCurrentHosts({Host("10.0.0.1")});
  auto got = Facade()->HostServices("tx");
  ASSERT_TRUE(got.ok());
  // The result is good but empty when each host of the list failed. A caller can thus tell this
  // from an empty list, which is an error.
  EXPECT_TRUE(got->Data.empty());
  EXPECT_TRUE(log_.Has("10.0.0.1,error : error_wrong_esxi_version")) << log_.Text();
}

TEST_F(MetricsFacadeTest, ServicesFields) {
  auto systems = std::vector<vim::types::HostSystem>{System("h", {"10.0.0.1"})};
  // The first member of a service becomes the description, the second the name, and the fifth
  // tells whether it is running, which is written as "running" or "stopped".
  systems[0].config->service.emplace().service = {{"TSM-SSH", "SSH", false, false, false, ""},
                                                  {"ntpd", "NTP Daemon", false, false, true, ""}};
  Direct("10.0.0.1").systems = systems;
  // A host without service information and one configured by a name.
  Direct("10.0.0.2");
  // This host's lone system has an address that does not match the configured name. Services
  // compare even a lone system, so the host gets no record and two records remain out of three
  // hosts.
  Direct("esx.example").systems = std::vector<vim::types::HostSystem>{System("n", {"10.0.0.5"})};
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2"), Host("esx.example")});
  auto got = Facade()->HostServices("tx");
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->Data.size(), 2u);
  // Comparing the whole text also fixes the order of the fields and shows that a host without a
  // regID has no such field, not an empty one.
  EXPECT_EQ(Encode(*got->Data[0]),
            R"({"isVCenter":false,"monitoringGroupType":"VMWareServices","hostName":"10.0.0.1",)"
            R"("ipAddress":"10.0.0.1","uuid":"uuid-10.0.0.1","services":[)"
            R"({"name":"SSH","description":"TSM-SSH","state":"stopped"},)"
            R"({"name":"NTP Daemon","description":"ntpd","state":"running"}]})");
  EXPECT_EQ(got->Data[1]->IPAddress, "10.0.0.2");
  // A host without service information keeps its record, and the field is left out of the JSON.
  EXPECT_EQ(Encode(*got->Data[1]).find("services"), std::string::npos);
}

TEST_F(MetricsFacadeTest, SensorsFields) {
  auto systems = std::vector<vim::types::HostSystem>{System("h", {"10.0.0.1"})};
  auto& health = systems[0].runtime.emplace().healthSystemRuntime.emplace();
  vim::types::HostNumericSensorInfo temp;
  temp.name = "CPU1 Temp";
  temp.healthState = vim::types::ElementDescription{"green", "Green", ""};
  // The reading is handed over as received and as text. Scaled by its modifier of -2 it would be
  // 45, but the record says "4500", so a reader of the record must not expect degrees.
  temp.currentReading = 4500;
  temp.unitModifier = -2;
  temp.baseUnits = "Degrees C";
  temp.sensorType = "temperature";
  health.systemHealthInfo.emplace().numericSensorInfo = {temp};
  vim::types::HostHardwareElementInfo disk;
  disk.name = "Disk 0";
  // The key "red", not the label "Red", ends up in healthStatus.
  disk.status = vim::types::ElementDescription{"red", "Red", ""};
  health.hardwareStatusInfo.emplace().storageStatusInfo = {disk};
  health.hardwareStatusInfo->cpuStatusInfo = {disk};  // not read
  Direct("10.0.0.1").systems = systems;
  Direct("10.0.0.2");  // no health runtime
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2")});
  auto got = Facade()->Sensors("tx");
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->Data.size(), 2u);
  // Numeric sensors come first, then the storage elements. The disk has neither type nor reading,
  // so these two fields are missing, while baseUnit is written even when empty. The disk appears
  // once although it was also entered as a CPU element, since that list is not read.
  EXPECT_EQ(json::Marshal(got->Data[0]->Sensors).value(),
            R"([{"name":"CPU1 Temp","healthStatus":"green","type":"temperature",)"
            R"("currentReading":"4500","baseUnit":"Degrees C"},)"
            R"({"name":"Disk 0","healthStatus":"red","baseUnit":""}])");
  EXPECT_EQ(Encode(*got->Data[1]).find("sensors"), std::string::npos);
  EXPECT_TRUE(
      log_.Has(R"(Fetched the sensor data = []vmware.Sensor{vmware.Sensor{Name:"CPU1 Temp")"))
      << log_.Text();
}

TEST_F(MetricsFacadeTest, DatastoresFields) {
  vim::types::Datastore big, bare;
  big.summary.emplace();
  big.summary->name = "datastore1";
  // Sizes arrive in bytes and leave in units of 2 to the power of 20: 100 times 2^30 bytes become
  // 102400.
  big.summary->capacity = 100LL << 30;
  // One byte short of a full unit, so the division rounds down to 0, and a freeSpaceMB of 0 is
  // left out of the JSON.
  big.summary->freeSpace = (1 << 20) - 1;
  big.summary->type = "VMFS";
  big.summary->maintenanceMode = "normal";
  bare.summary.emplace().name = "nfs";
  bare.summary->capacity = 3LL << 20;
  // More free space than capacity is passed on as it is: the record says 3 and 5.
  bare.summary->freeSpace = 5LL << 20;
  Direct("10.0.0.1").datastores = std::vector<vim::types::Datastore>{big, bare};
  Direct("10.0.0.2");  // no datastores
  Direct("10.0.0.3").datastores = runtime::Error::New("ServerFaultCode: gone");
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2"), Host("10.0.0.3")});
  auto got = Facade()->Datastores("tx");
  ASSERT_TRUE(got.ok());
  // Having no datastores is not a failure, so the second host keeps its record. The third host's
  // query fails, and that host is dropped and logged.
  ASSERT_EQ(got->Data.size(), 2u);
  EXPECT_EQ(
      json::Marshal(got->Data[0]->DataStores).value(),
      R"([{"name":"datastore1","capacityMB":102400,"type":"VMFS","maintenanceMode":"normal"},)"
      R"({"name":"nfs","capacityMB":3,"freeSpaceMB":5}])");
  EXPECT_EQ(Encode(*got->Data[1]).find("dataStores"), std::string::npos);
  EXPECT_TRUE(
      log_.Has("Unable to fetch Datastores Data for host with IP 10.0.0.3,error : "
               "ServerFaultCode: gone"));
}

// An empty instance stands for the aggregate of a counter, a name such as "vmnic0" for one device.
// The values are in order of time, and an empty list is a valid input.
vim::perf::MetricSeries Series(std::string name, std::string instance,
                               std::vector<int64_t> values) {
  vim::perf::MetricSeries s;
  s.name = std::move(name);
  s.instance = std::move(instance);
  s.values = std::move(values);
  return s;
}

TEST_F(MetricsFacadeTest, PerformanceFieldsAndSamplesByEntity) {
  // A vCenter view of two hosts with the same address (rule A keeps both);
  // the answer leaves out the first and carries the second's figures.
  auto a = System("host-a", {"10.0.0.1"});
  // Both systems carry the same address, so that the samples can be assigned correctly by their
  // entity but not by address or position.
  auto b = System("host-b", {"10.0.0.1"});
  auto& sum = b.summary.emplace();
  sum.hardware.emplace();
  sum.hardware->numCpuCores = 8;
  sum.hardware->cpuMhz = 2400;
  sum.hardware->memorySize = 64LL << 30;
  sum.quickStats.emplace();
  sum.quickStats->overallCpuUsage = 1234;
  sum.quickStats->overallMemoryUsage = 4321;
  // Missing hardware data leaves the core count and capacities at 0 without hiding the usage
  // figure, so this record still reports a cpuUtilization of 7.
  a.summary.emplace().quickStats.emplace().overallCpuUsage = 7;  // no hardware
  vim::perf::EntityMetric em;
  em.entity = b.self;
  // The last value of a series is the one taken, so {10, 20} gives 20. For the network counters an
  // aggregate wins over a device's series even if the device's comes later, and a device's series
  // is used where no aggregate exists. For cpu.ready the series received last decides, which gives
  // 4 and not 3.
  em.series = {
      Series("net.received.average", "", {10, 20}),
      Series("net.received.average", "vmnic0", {99}),    // after the aggregate: must not win
      Series("net.transmitted.average", "vmnic0", {5}),  // no aggregate: taken
      Series("cpu.ready.summation", "", {3}),
      Series("cpu.ready.summation", "0", {4}),  // received last: decides
      Series("mem.consumed.average", "", {3 * (1 << 20) - 1}),
      Series("mem.state.latest", "", {2}),
      Series("mem.active.average", "", {}),    // no values: 0
      Series("disk.usage.average", "", {77}),  // not one of ours
  };
  Endpoint& e = vs_->endpoints["10.0.0.1"];
  e.systems = std::vector<vim::types::HostSystem>{a, b};
  e.samples = std::vector<vim::perf::EntityMetric>{em};
  // Starts as a copy of the first endpoint, samples included. The next lines then change its
  // version and leave it with one system, so any difference in memoryState comes from the version.
  vs_->endpoints["10.0.0.2"] = e;
  vs_->endpoints["10.0.0.2"].version = std::string("5.5");
  vs_->endpoints["10.0.0.2"].systems = std::vector<vim::types::HostSystem>{b};
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2")});
  auto got = Facade()->Performance("tx");
  ASSERT_TRUE(got.ok());
  // Two records for the first host, one for each of its systems, and one for the second host at
  // index 2.
  ASSERT_EQ(got->Data.size(), 3u);
  // The answer had no samples for this system, so its counters are 0 and its memory state is
  // empty. It must not pick up the figures that belong to the other system.
  EXPECT_EQ(
      json::Marshal(*got->Data[0]->PerformanceMetrics).value(),
      R"({"netBytesRx":0,"netBytesTx":0,"cpuCoresNum":0,"cpuUtilization":7,)"
      R"("cpuTotalCapacity":0,"cpuReadySummation":0,"memoryUtilizationMB":0,)"
      R"("memoryActiveAverageMB":0,"memoryCompressedAverageMB":0,"memoryConsumedAverageMB":0,)"
      R"("memoryOverheadAverageMB":0,"memorySharedAverageMB":0,"memorySwapInAverageMB":0,)"
      R"("memorySwapOutAverageMB":0,"memorySwapUsedAverageMB":0,"memoryVmmemctlAverageMB":0,)"
      R"("memoryTotalCapacityMB":0,"memoryState":""})");
  const vmware::PerformanceMetrics& p = *got->Data[1]->PerformanceMetrics;
  EXPECT_EQ(p.CPUCoresNum, 8);
  // Eight cores at 2400 MHz each.
  EXPECT_EQ(p.CPUTotalCapacity, 19200);
  EXPECT_EQ(p.CPUUtilization, 1234);
  EXPECT_EQ(p.MemoryUtilizationMB, 4321);
  EXPECT_EQ(p.MemoryTotalCapacityMB, 64 * 1024);
  EXPECT_EQ(p.NetBytesRx, 20);
  EXPECT_EQ(p.NetBytesTx, 5);
  EXPECT_EQ(p.CPUReadySummation, 4);
  // The counter is in units of 1024 bytes: 3145727 divided by 1024 is a little under 3072 and is
  // rounded down to 3071.
  EXPECT_EQ(p.MemoryConsumedAverageMB, 3 * 1024 - 1);
  EXPECT_EQ(p.MemoryActiveAverageMB, 0);
  EXPECT_EQ(p.MemoryState, "soft");
  // The same raw state 2 reads "soft" for the first host and "hard" for this one, so the version
  // has to be known before the number is turned into a word.
  EXPECT_EQ(got->Data[2]->PerformanceMetrics->MemoryState, "hard") << "5.x numbering";
  // The hosts are collected side by side: the first host's query is any
  // of the two.
  const auto queries = vs_->calls().perfEntities;
  // One query names both systems of the session, in the order of the view.
  EXPECT_NE(std::find(queries.begin(), queries.end(),
                      std::vector<vim::ManagedObjectReference>{a.self, b.self}),
            queries.end());

  // A failed query drops every record of the host.
  vs_->endpoints["10.0.0.1"].samples = runtime::Error::New("InvalidArgument");
  got = Facade()->Performance("tx");
  // The first host had contributed two records, and both are gone.
  ASSERT_EQ(got->Data.size(), 1u);
  EXPECT_EQ(got->Data[0]->IPAddress, "10.0.0.2");
}

// The window's end is the server's time, whichever way the plugin's own
// clock is off: a window never lies in the server's future, and the next
// one starts where the last committed one ended.
TEST_F(MetricsFacadeTest, EventWindowsEndAtTheServersTime) {
  Direct("10.0.0.1");
  SetCurrentHosts({Host("10.0.0.1")});
  auto m = Facade();
  struct Step {
    const char* local;   // the plugin's clock
    const char* server;  // the server's
    const char* begin;
  };
  const Step steps[] = {
      {"2024-05-06T08:00:00Z", "2024-05-06T07:00:00Z", "2024-05-06T06:40:00Z"},  // an hour ahead
      {"2024-05-06T06:05:00Z", "2024-05-06T07:05:00Z", "2024-05-06T07:00:00Z"},  // an hour behind
      {"2024-05-06T07:10:00Z", "2024-05-06T07:10:00Z", "2024-05-06T07:05:00Z"},  // set right
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.local);
    clock_->Set(At(st.local));
    vs_->endpoints["10.0.0.1"].serverTime = At(st.server).Point();
    auto got = m->Events("tx");
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->Data.size(), 1u) << log_.Text();
    ASSERT_TRUE(got->Data[0]->Window.has_value());
    EXPECT_EQ(got->Data[0]->Window->begin, At(st.begin));
    EXPECT_EQ(got->Data[0]->Window->end, At(st.server));
    const auto filter = vs_->calls().eventFilters.back();
    EXPECT_EQ(json::FormatRFC3339(*filter.time->beginTime), st.begin);
    EXPECT_EQ(json::FormatRFC3339(*filter.time->endTime), st.server);
    ASSERT_TRUE(m->CommitEventWindow("tx", "10.0.0.1", got->Data[0]->Window->end).ok());
  }
}

// The events kind's collectors on one endpoint stay within the places the
// server's limit leaves, however many hosts collect at once, and the limit
// is read once for the endpoint's life; every host still gets its record.
TEST_F(MetricsFacadeTest, EventCollectorsStayWithinTheEndpointsLimit) {
  struct Case {
    runtime::Result<int> limit;
    int places;
  };
  const std::vector<Case> cases = {
      {6, 2},
      {5, 1},
      {1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.ok() ? std::to_string(*c.limit) : c.limit.error().Text());
    vs_ = std::make_shared<FakeVSphere>();
    vs_->maxCollectors = c.limit;
    vs_->collectorLives = std::chrono::milliseconds(30);
    std::vector<vim::types::HostSystem> systems;
    HostList hosts;
    for (int i = 1; i <= 12; ++i) {
      const std::string address = "10.0.1." + std::to_string(i);
      systems.push_back(System("host-" + std::to_string(i), {address}));
      model::Host h = Host(address);
      h.VCenterIP = "vc";
      hosts.push_back(h);
    }
    for (const model::Host& h : hosts) vs_->endpoints[h.Address].systems = systems;
    SetCurrentHosts(hosts);
    auto m = Facade();
    for (int run = 0; run < 2; ++run) {
      auto got = m->Events("tx");
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(got->Data.size(), hosts.size()) << log_.Text();
    }
    // More hosts at once than places: the places are all used, never more.
    EXPECT_EQ(vs_->mostCollecting(), c.places);
    EXPECT_EQ(vs_->maxCollectorsAsked.load(), 1);
  }
}

TEST(EventCollectorPlacesTest, AFewBelowTheServersLimitAndAtMostAHandful) {
  EXPECT_EQ(EventCollectorPlaces(1000), kMostEventCollectors);
  EXPECT_EQ(EventCollectorPlaces(12), 8u);
  EXPECT_EQ(EventCollectorPlaces(0), 1u);
  // Unreadable: a vCenter's usual 32, less the few kept free.
  EXPECT_EQ(EventCollectorPlaces(runtime::Error::New("NotAuthenticated")), 16u);
}

// Reading a window remembers nothing; only a commit (the broadcaster's,
// after the agent core accepted the record) moves the next window's start.
TEST_F(MetricsFacadeTest, EventWindowsStartAtTheLastCommittedEnd) {
  vmware::Event ev{At("2024-05-06T06:59:30.5Z"), "", "VM vm1 powered off"};
  Direct("10.0.0.1").events = std::vector<vmware::Event>{ev};
  SetCurrentHosts({Host("10.0.0.1")});
  auto m = Facade();

  auto first = m->Events("tx");
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->Data.size(), 1u);
  // The window end travels beside the record, never in it.
  EXPECT_EQ(Encode(*first->Data[0]),
            R"({"isVCenter":false,"monitoringGroupType":"VMWareEvent","hostName":"10.0.0.1",)"
            R"("ipAddress":"10.0.0.1","uuid":"uuid-10.0.0.1","events":[)"
            R"({"createdTimeUTC":"2024-05-06T06:59:30.5Z","message":"VM vm1 powered off"}]})");
  ASSERT_TRUE(first->Data[0]->Window.has_value());
  // With nothing remembered for the host, the window reaches back 20 minutes from the clock's
  // 07:00.
  EXPECT_EQ(first->Data[0]->Window->begin, At("2024-05-06T06:40:00Z"));
  EXPECT_EQ(first->Data[0]->Window->end, At("2024-05-06T07:00:00Z"));
  EXPECT_FALSE(first->Data[0]->Window->begunAtRemembered);
  // Nothing was stored: the store's file was never written.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / config::kChecksumFileName));
  // The broadcaster remembers the start of a first window it could not
  // deliver.
  ASSERT_TRUE(m->CommitEventWindow("tx", "10.0.0.1", first->Data[0]->Window->begin).ok());

  // Each step: the time of the run, whether the query fails, whether its
  // window end is committed afterwards, and the window's start.
  struct Step {
    const char* at;
    bool queryFails;
    bool commit;
    const char* begin;
  };
  // A window starts where the last commit left off. The run at 07:05 commits its end, so the next
  // three start at 07:05: the first of them fails, the second is not committed, and the third then
  // covers the whole time up to 07:20. Its commit moves the start for the last run to 07:20. No
  // step leaves a gap between windows.
  const Step steps[] = {
      // The first window was not delivered: asked for again, to now.
      {"2024-05-06T07:05:00Z", false, true, "2024-05-06T06:40:00Z"},
      {"2024-05-06T07:10:00Z", true, false, "2024-05-06T07:05:00Z"},
      {"2024-05-06T07:15:00Z", false, false, "2024-05-06T07:05:00Z"},
      {"2024-05-06T07:20:00Z", false, true, "2024-05-06T07:05:00Z"},
      {"2024-05-06T07:25:00Z", false, false, "2024-05-06T07:20:00Z"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.at);
    clock_->Set(At(st.at));
    if (st.queryFails) {
      vs_->endpoints["10.0.0.1"].events = runtime::Error::New("timeout");
    } else {
      vs_->endpoints["10.0.0.1"].events = std::vector<vmware::Event>{};
    }
    auto got = m->Events("tx");
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->Data.size(), st.queryFails ? 0u : 1u) << log_.Text();
    if (st.queryFails) continue;
    // A quiet window still gives a record, because its end has to reach whoever commits it. The
    // search does not hit the group type, which is spelled "VMWareEvent" with a capital E.
    EXPECT_EQ(Encode(*got->Data[0]).find("events"), std::string::npos);
    ASSERT_TRUE(got->Data[0]->Window.has_value());
    EXPECT_EQ(got->Data[0]->Window->begin, At(st.begin));
    EXPECT_EQ(got->Data[0]->Window->end, At(st.at));
    EXPECT_TRUE(got->Data[0]->Window->begunAtRemembered);
    if (st.commit) {
      EXPECT_TRUE(m->CommitEventWindow("tx", "10.0.0.1", got->Data[0]->Window->end).ok());
    }
  }

  auto filters = vs_->calls().eventFilters;
  // One query for the first run and one for each step, the failing one included. Committing a
  // window sends no query to the host.
  ASSERT_EQ(filters.size(), 1 + std::size(steps));
  EXPECT_EQ(json::FormatRFC3339(*filters[0].time->beginTime), "2024-05-06T06:40:00Z");
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].at);
    // Shifted by one because the run before the steps made the first query.
    const auto& f = filters[i + 1];
    // The query is not narrowed to an entity, just to a span of time.
    EXPECT_FALSE(f.entity.has_value());
    ASSERT_TRUE(f.time.has_value());
    EXPECT_EQ(json::FormatRFC3339(*f.time->beginTime), steps[i].begin);
    EXPECT_EQ(json::FormatRFC3339(*f.time->endTime), steps[i].at);
  }
  auto stored = store_->GetChecksumData("tx", model::kChecksumEvent, "10.0.0.1");
  // The commit of the run at 07:20 was the last one. The later run at 07:25 left the stored time
  // alone.
  EXPECT_EQ(stored->LastSnapshotSentAt, At("2024-05-06T07:20:00Z"));
  EXPECT_EQ(stored->Value, "");
}

// A host of which a kind finds no host system is named in one warning per
// run of that kind; a host that matches is not.
TEST_F(MetricsFacadeTest, HostWithoutHostSystemIsWarnedOncePerRun) {
  // Two host systems, so that rule A compares as well.
  for (const char* address : {"10.0.0.5:8443", "10.0.0.6"}) {
    vs_->endpoints[address].systems =
        std::vector<vim::types::HostSystem>{System("h1", {"10.0.0.5"}), System("h2", {"10.0.0.7"})};
  }
  SetCurrentHosts({Host("10.0.0.5:8443"), Host("10.0.0.6")});
  auto m = Facade();
  struct Kind {
    const char* name;
    runtime::Result<model::Metrics> (metrics::*op)(const std::string&);
  };
  const Kind kinds[] = {{"services", &metrics::HostServices},
                        {"events", &metrics::Events},
                        {"sensors", &metrics::Sensors},
                        {"datastores", &metrics::Datastores},
                        {"performance", &metrics::Performance}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    auto got = ((*m).*k.op)("tx");
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->Data.size(), 1u) << log_.Text();
    // The address stays as configured, port included, because it identifies the host in the
    // records, while the host name is the bare address without the port.
    EXPECT_EQ(got->Data[0]->IPAddress, "10.0.0.5:8443");
    EXPECT_EQ(got->Data[0]->HostName, "10.0.0.5");
    // The log is shared by the five runs of this test, so the kind's name in the text is what
    // makes a count per run possible.
    const std::string warning =
        std::string(k.name) + ": no host system of the session is the host 10.0.0.6;";
    EXPECT_EQ(log_.Count(warning), 1) << log_.Text();
    EXPECT_EQ(log_.Count("is the host 10.0.0.5:8443"), 0) << log_.Text();
  }
}

// Every collector-based operation over the same fleet.
struct CollectorKind {
  const char* name;
  // A function and not a pointer to a member, since the generic performance operation takes a
  // counter configuration besides the transaction id.
  std::function<std::vector<model::NonVirtualizationData>(Metrics&, const std::string&)> op;
  std::vector<std::string> paths;
  const char* failed;
  const char* noHosts;
  // How many counter entries the collector is handed. This is what tells "generic" from
  // "performance", whose paths and messages are the same.
  size_t perfEntries;
};

const model::PerformanceCounterConfig kPerf{{{"", {"cpu", "usage", "", ""}}}, {}};

const CollectorKind kCollectors[] = {
    {"asset",
     [](Metrics& m, const std::string& tx) { return m.Asset(tx); },
     {"summary", "config", "hardware"},
     "Unable to fetch Asset Data for host with IP",
     "no hosts found for monitoring assets broadcaster",
     0},
    {"systemstate",
     [](Metrics& m, const std::string& tx) { return m.Systemstate(tx); },
     {"runtime", "config"},
     "Unable to fetch Systemstate Data for host with IP",
     "no hosts found for monitoring systemstate broadcaster",
     0},
    {"inventory",
     [](Metrics& m, const std::string& tx) { return m.HostInventory(tx); },
     {"summary", "config", "hardware", "datastore", "vm", "network"},
     "Unable to fetch host inventory Data for host with IP",
     "no hosts found for monitoring hostsInventory broadcaster",
     0},
    {"relations",
     [](Metrics& m, const std::string& tx) { return m.Relations(tx); },
     {"summary", "config", "hardware", "vm"},
     "Unable to fetch host-guest mapping for host with IP",
     "no hosts found for monitoring relations broadcaster",
     0},
    {"performance",
     [](Metrics& m, const std::string& tx) { return m.HostsPerformance(tx); },
     {"summary", "config", "hardware", "datastore"},
     "Unable to fetch host performance metric mapping for host with IP",
     "no hosts found for monitoring hostsPerformance broadcaster",
     0},
    {"generic",
     [](Metrics& m, const std::string& tx) { return m.HostsGenericPerformance(tx, kPerf); },
     {"summary", "config", "hardware", "datastore"},
     "Unable to fetch host performance metric mapping for host with IP",
     "no hosts found for monitoring hostsPerformance broadcaster",
     1},
};

TEST_F(MetricsFacadeTest, CollectorFanOut) {
  for (const CollectorKind& k : kCollectors) {
    SCOPED_TRACE(k.name);
    vs_ = std::make_shared<FakeVSphere>();
    log_ = logger::testing::CaptureLog(std::string("metrics-fanout-") + k.name);
    auto collector = std::make_shared<FakeCollector>();
    auto m = Facade(collector);

    SetCurrentHosts({});
    EXPECT_TRUE(k.op(*m, "tx").empty());
    EXPECT_TRUE(log_.Has(std::string("HostNotFoundError ") + k.noHosts)) << log_.Text();

    Direct("10.0.0.1");
    vs_->endpoints["10.0.0.2"].loginError =
        runtime::Error::New("ServerFaultCode: Cannot complete login");
    // A vCenter's view where no host system carries the configured address.
    vs_->endpoints["10.0.0.3"].systems =
        std::vector<vim::types::HostSystem>{System("x", {"10.9.9.9"}), System("y", {})};
    SetCurrentHosts({Host("10.0.0.1", "r1"), Host("10.0.0.2"), Host("10.0.0.3")});
    auto got = k.op(*m, "tx-9");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Header, (protocol::HeaderMap{{"Lumora-Esxi-Host-Id", "uuid-10.0.0.1"},
                                                  {"Lumora-Ipaddress", "10.0.0.1"},
                                                  {"Lumora-Regid", "r1"}}));
    EXPECT_EQ(got[0].Data.json, R"({"tx":"tx-9","ip":"10.0.0.1"})");
    EXPECT_EQ(got[1].Header.at("Lumora-Ipaddress"), "10.0.0.3");
    EXPECT_EQ(got[1].Header.at("Lumora-Regid"), "");
    ASSERT_EQ(collector->seen.size(), 2u);
    EXPECT_EQ(collector->seen[0].system.value, "host-10.0.0.1");
    EXPECT_TRUE(collector->seen[1].system.empty()) << "an empty host object";
    EXPECT_EQ(collector->seen[0].perfEntries, k.perfEntries);
    EXPECT_TRUE(log_.Has(std::string("DataNotRetrivedErr ") + k.failed +
                         " 10.0.0.2,error : failed to create vmware client for host with IP : "
                         "10.0.0.2 vcenterIP , error is ServerFaultCode: Cannot complete login"))
        << log_.Text();
    EXPECT_EQ(vs_->calls().paths.front(), k.paths);
    // The facade's endpoints keep the sessions for the next run, and
    // nothing else does once they go.
    for (const auto& s : vs_->calls().sessions) EXPECT_FALSE(s.expired());
    m.reset();
    for (const auto& s : vs_->calls().sessions) EXPECT_TRUE(s.expired());
  }
}

// A collector that can be copied: each copy records into the same list.
class CloneableCollector final : public vmware::NonVirtualizationMetrics {
 public:
  struct Shared {
    // Guards the two members below, which the copies change from different tasks. The address of a
    // copy needs no lock, as one worker uses a copy at a time.
    std::mutex mu;
    std::vector<std::string> seen;
    int copies = 0;
  };
  explicit CloneableCollector(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // A copy shares the list but starts without an address. The original is not counted, so `copies`
  // is one less than the number of collectors in use.
  std::shared_ptr<vmware::NonVirtualizationMetrics> Clone() const override {
    std::lock_guard lock(shared_->mu);
    ++shared_->copies;
    return std::make_shared<CloneableCollector>(shared_);
  }
  void SetAttribute(const runtime::Context&, std::shared_ptr<vim::Session>, const model::Host& host,
                    const vim::types::HostSystem&,
                    const model::PerformanceCounterConfig&) override {
    // Kept until the GetData that follows on the same copy. If two hosts used one copy at the same
    // time, a record would carry the other host's address, and the comparison with the host list
    // would fail.
    address_ = host.Address;
  }
  model::Payload GetData(const std::string&) override {
    std::lock_guard lock(shared_->mu);
    shared_->seen.push_back(address_);
    model::Payload p;
    p.json = "\"" + address_ + "\"";
    return p;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::string address_;
};

// A run collects several hosts at once, never more than the policy's workers, and
// hands back the records in the host list's order.
TEST_F(MetricsFacadeTest, HostsSideBySideWithinTheBoundInListOrder) {
  HostList hosts;
  for (int i = 1; i <= 10; ++i) {
    const std::string address = "10.0.0." + std::to_string(i);
    Direct(address).loginTime = std::chrono::milliseconds(100);
    hosts.push_back(Host(address));
  }
  SetCurrentHosts(hosts);

  auto services = Facade()->HostServices("tx");
  ASSERT_TRUE(services.ok());
  ASSERT_EQ(services->Data.size(), hosts.size());
  for (size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_EQ(services->Data[i]->IPAddress, hosts[i].Address);
  }
  EXPECT_GT(vs_->maxLoggingIn(), 1);
  EXPECT_LE(vs_->maxLoggingIn(), static_cast<int>(CollectionPolicy{}.workers));

  vs_ = std::make_shared<FakeVSphere>();
  for (const auto& h : hosts) Direct(h.Address).loginTime = std::chrono::milliseconds(100);
  auto shared = std::make_shared<CloneableCollector::Shared>();
  auto got = Facade(std::make_shared<CloneableCollector>(shared))->Asset("tx");
  ASSERT_EQ(got.size(), hosts.size());
  for (size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_EQ(got[i].Data.json, "\"" + hosts[i].Address + "\"");
  }
  EXPECT_EQ(shared->seen.size(), hosts.size()) << "every host collected once";
  EXPECT_EQ(shared->copies, static_cast<int>(CollectionPolicy{}.workers) - 1);
  EXPECT_GT(vs_->maxLoggingIn(), 1);
  EXPECT_LE(vs_->maxLoggingIn(), static_cast<int>(CollectionPolicy{}.workers));
}

// How long the streamed runs of these tests wait for a host: long enough
// for the hosts that answer at once, on a loaded machine and under the
// thread sanitizer; a slow host is held until the test lets it go.
constexpr CollectionPolicy kPatience{.patience = 1s};

// The addresses of the hosts whose records a streamed run handed over, in
// the order they came.
class Arrivals {
 public:
  // Takes the lock because records are handed over from the tasks that collect the hosts, several
  // of which may finish together.
  void Add(const std::string& address) {
    std::lock_guard lock(mu_);
    got_.push_back(address);
  }
  // Returns a copy, so a caller can compare it while a late host still adds its address.
  std::vector<std::string> Got() const {
    std::lock_guard lock(mu_);
    return got_;
  }
  int Count(const std::string& address) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(got_.begin(), got_.end(), address));
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> got_;
};

// The streamed form of a classic and of a collector operation, each
// telling `arrivals` whose records it handed over.
struct StreamedKind {
  const char* name;
  bool collector;  // the facade needs a collector
  // The callbacks inside hold `arrivals` by shared pointer, since a slow host may hand over its
  // record after the run has returned.
  std::function<RunReport(Metrics&, const std::string&, const std::shared_ptr<Arrivals>&)> run;
};

const StreamedKind kStreamed[] = {
    {"services", false,
     [](Metrics& m, const std::string& tx, const std::shared_ptr<Arrivals>& arrivals) {
       // Each call brings the answer for one host, so the first record is the one to look at.
       auto report = m.HostServices(
           tx, [arrivals](model::Metrics host) { arrivals->Add(host.Data.front()->IPAddress); });
       EXPECT_TRUE(report.ok()) << report.error().Text();
       // An empty report stands in after an error, because there is no value to read then. The
       // test has already been marked as failed.
       return report.ok() ? *report : RunReport{};
     }},
    {"asset", true,
     [](Metrics& m, const std::string& tx, const std::shared_ptr<Arrivals>& arrivals) {
       return m.Asset(tx, [arrivals](model::NonVirtualizationData d) {
         arrivals->Add(d.Header.at("Lumora-Ipaddress"));
       });
     }},
};

// Streamed records come in the order in which the hosts finish, so they are sorted before being
// compared with a fixed list.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A host that does not answer holds back no other host's record: the run
// hands over the others' as they come and returns while the slow host is
// still logging in. The next run of the kind skips that host; once it
// answers, it hands its record over by itself and the runs take it again.
TEST_F(MetricsFacadeTest, StreamedRunDoesNotWaitForASlowHost) {
  for (const StreamedKind& k : kStreamed) {
    SCOPED_TRACE(k.name);
    vs_ = std::make_shared<FakeVSphere>();
    log_ = logger::testing::CaptureLog(std::string("metrics-streamed-") + k.name);
    auto [held, release] = runtime::WithCancel(runtime::Context::Background());
    Direct("10.0.0.1").loginHeldUntil = held;
    Direct("10.0.0.2");
    Direct("10.0.0.3");
    SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2"), Host("10.0.0.3")});
    auto shared = std::make_shared<CloneableCollector::Shared>();
    auto m = std::make_shared<metrics>(
        vs_, k.collector ? std::make_shared<CloneableCollector>(shared) : nullptr, store_, clock_,
        log_.log, nullptr, runtime::Context::Background(), kPatience);
    auto arrivals = std::make_shared<Arrivals>();

    EXPECT_EQ(k.run(*m, "tx-1", arrivals), (RunReport{.busy = 1}));
    EXPECT_EQ(vs_->loggingIn(), 1) << "returned while the slow host still logs in";
    EXPECT_EQ(Sorted(arrivals->Got()), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));

    EXPECT_EQ(k.run(*m, "tx-2", arrivals), (RunReport{.skipped = 1}));
    EXPECT_EQ(vs_->loggingIn(), 1) << "no second collection of the busy host";
    EXPECT_EQ(arrivals->Count("10.0.0.2"), 2);
    EXPECT_EQ(arrivals->Count("10.0.0.1"), 0);
    EXPECT_EQ(log_.Count(std::string(k.name) + ": host 10.0.0.1 is still busy with an earlier run"),
              1)
        << log_.Text();
    EXPECT_TRUE(log_.Has("DEBUG")) << log_.Text();

    release();
    ASSERT_TRUE(testsupport::Eventually([&] { return arrivals->Count("10.0.0.1") == 1; }));
    ASSERT_TRUE(testsupport::Eventually([&] {
      return log_.Has(std::string(k.name) + ": host 10.0.0.1 was done ") &&
             log_.Has("after it began, after its run had ended");
    })) << log_.Text();
    EXPECT_EQ(k.run(*m, "tx-3", arrivals), RunReport{});
    EXPECT_EQ(arrivals->Count("10.0.0.1"), 2);
    EXPECT_FALSE(log_.Has("DataNotRetrivedErr")) << log_.Text();
    // The facade's endpoints keep the sessions; once the facade is gone and
    // the slow host done, nothing holds them.
    m.reset();
    EXPECT_TRUE(testsupport::Eventually([&] {
      for (const auto& s : vs_->calls().sessions) {
        if (!s.expired()) return false;
      }
      return true;
    }));
  }
}

// The kinds are busy apart: a host that one kind's run left collecting is
// still collected by another kind's run. Facades that share which hosts are
// busy (those of the broadcasters, built anew by a reload) skip it alike.
TEST_F(MetricsFacadeTest, AHostIsBusyPerKindAcrossFacadesThatShare) {
  auto [held, release] = runtime::WithCancel(runtime::Context::Background());
  Direct("10.0.0.1").loginHeldUntil = held;
  SetCurrentHosts({Host("10.0.0.1")});
  const CollectionPolicy policy{.patience = 20ms};
  auto engine =
      std::make_shared<CollectionEngine>(policy, runtime::Context::Background(), log_.log);
  auto facade = [&] {
    return std::make_shared<metrics>(vs_, nullptr, store_, clock_, log_.log, nullptr,
                                     runtime::Context::Background(), policy, FacadeShare{engine});
  };
  auto m = facade();
  int handed = 0;
  std::mutex mu;
  auto count = [&](model::Metrics) {
    std::lock_guard lock(mu);
    ++handed;
  };
  EXPECT_EQ(m->HostServices("tx-1", count).value(), (RunReport{.busy = 1}));
  EXPECT_EQ(m->Sensors("tx-2", count).value(), (RunReport{.busy = 1}));
  // Both kinds wait for their endpoint's one login.
  EXPECT_EQ(vs_->loggingIn(), 1);
  EXPECT_EQ(m->HostServices("tx-3", count).value(), (RunReport{.skipped = 1}));
  EXPECT_EQ(facade()->HostServices("tx-4", count).value(), (RunReport{.skipped = 1}));
  // A facade of its own knows nothing of the others' busy hosts.
  auto apart =
      std::make_shared<metrics>(vs_, nullptr, store_, clock_, log_.log, nullptr,
                                runtime::Context::Background(), CollectionPolicy{.patience = 20ms});
  EXPECT_EQ(apart->HostServices("tx-5", count).value(), (RunReport{.busy = 1}));
  EXPECT_EQ(vs_->loggingIn(), 2) << "its own endpoints log in apart";
  release();
  ASSERT_TRUE(runtime::WaitTasksFor(10s));
  std::lock_guard lock(mu);
  EXPECT_EQ(handed, 3);
}

// The streamed runs of facades that share the places for hosts (the
// broadcasters', one per kind) collect no more hosts at once between them
// than there are places, and every host is collected.
TEST_F(MetricsFacadeTest, KindsRunningTogetherShareThePlacesForHosts) {
  HostList hosts;
  for (int i = 1; i <= 6; ++i) {
    const std::string address = "10.0.0." + std::to_string(i);
    Direct(address).loginTime = std::chrono::milliseconds(50);
    hosts.push_back(Host(address));
  }
  SetCurrentHosts(hosts);
  const FacadeShare shared{std::make_shared<CollectionEngine>(
      CollectionPolicy{.patience = kPatience.patience, .hostsAtOnce = 3},
      runtime::Context::Background(), log_.log)};
  auto arrivals = std::make_shared<Arrivals>();
  runtime::WaitGroup kinds;
  // Three kinds, as the broadcasters run them: one kind's runs would skip
  // each other's hosts as busy.
  for (const KindDescriptor* kind : {&ServicesKind(), &SensorsKind(), &DatastoresKind()}) {
    kinds.Add();
    runtime::Go([&, kind] {
      auto m = std::make_shared<metrics>(vs_, nullptr, store_, clock_, log_.log, nullptr,
                                         runtime::Context::Background(), kPatience, shared);
      auto report = m->CollectStreamed(*kind, "tx", {}, [arrivals](KindRecords host) {
        arrivals->Add(host.monitoring.front()->IPAddress);
      });
      EXPECT_TRUE(report.ok() && *report == RunReport{}) << kind->key;
      kinds.Done();
    });
  }
  kinds.Wait();
  for (const model::Host& h : hosts) EXPECT_EQ(arrivals->Count(h.Address), 3) << h.Address;
  EXPECT_GT(vs_->maxLoggingIn(), 1);
  EXPECT_LE(vs_->maxLoggingIn(), 3) << "three runs of four workers each, three places";
  EXPECT_EQ(shared.engine->places().Free(), 3u);
}

// A host list that names one address under two identities gets a record
// for each: neither counts as busy with the other.
TEST_F(MetricsFacadeTest, OneAddressUnderTwoIdentitiesIsCollectedForEach) {
  Direct("10.0.0.1");
  model::Host other = Host("10.0.0.1");
  // The same address with a different UUID. If hosts were marked busy by address alone, one of the
  // two could be skipped while the other is being collected.
  other.UUID = "uuid-other";
  SetCurrentHosts({Host("10.0.0.1"), other});
  auto m = std::make_shared<metrics>(vs_, nullptr, store_, clock_, log_.log, nullptr,
                                     runtime::Context::Background(), kPatience);
  std::mutex mu;
  std::vector<std::string> uuids;
  auto report = m->HostServices("tx", [&](model::Metrics host) {
    std::lock_guard lock(mu);
    // The identity in the record comes from the host list, as both entries talk to the same
    // endpoint.
    uuids.push_back(host.Data.front()->UUID);
  });
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, RunReport{});
  std::lock_guard lock(mu);
  EXPECT_EQ(Sorted(uuids), (std::vector<std::string>{"uuid-10.0.0.1", "uuid-other"}));
}

// The process's stop ends a host that a run stopped waiting for: its task
// ends, nothing of it is handed over or reported as failed, and its
// session goes.
TEST_F(MetricsFacadeTest, StopEndsAHostARunLeftCollecting) {
  // The gate stays closed until the end of the test, so the stop is the one thing that can end the
  // login.
  auto [held, release] = runtime::WithCancel(runtime::Context::Background());
  auto [stop, cancel] = runtime::WithCancel(runtime::Context::Background());
  Direct("10.0.0.1").loginHeldUntil = held;
  Direct("10.0.0.2");
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2")});
  auto m =
      std::make_shared<metrics>(vs_, nullptr, store_, clock_, log_.log, nullptr, stop, kPatience);
  auto arrivals = std::make_shared<Arrivals>();
  EXPECT_EQ(kStreamed[0].run(*m, "tx", arrivals), (RunReport{.busy = 1}));
  ASSERT_EQ(vs_->loggingIn(), 1);
  cancel();
  EXPECT_TRUE(runtime::WaitTasksFor(10s)) << "the host's task outlived the stop";
  EXPECT_EQ(vs_->loggingIn(), 0);
  EXPECT_EQ(arrivals->Got(), std::vector<std::string>{"10.0.0.2"});
  // A collection cut short by the stop is not the host's failure and must not be logged as one.
  EXPECT_FALSE(log_.Has("DataNotRetrivedErr")) << log_.Text();
  EXPECT_FALSE(log_.Has("was done")) << log_.Text();
  // The facade goes first, so that a session still alive below would have to be held by something
  // else.
  m.reset();
  for (const auto& s : vs_->calls().sessions) EXPECT_TRUE(s.expired());
  release();
}

// The whole answer (the request server's routes) waits for every host,
// however long one takes, and keeps the host list's order.
TEST_F(MetricsFacadeTest, WholeAnswerWaitsForEveryHost) {
  Direct("10.0.0.1").loginTime = 200ms;
  Direct("10.0.0.2");
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2")});
  auto m =
      std::make_shared<metrics>(vs_, nullptr, store_, clock_, log_.log, nullptr,
                                runtime::Context::Background(), CollectionPolicy{.patience = 1ms});
  auto got = m->HostServices("tx");
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->Data.size(), 2u);
  EXPECT_EQ(got->Data[0]->IPAddress, "10.0.0.1");
  EXPECT_EQ(got->Data[1]->IPAddress, "10.0.0.2");
}

TEST_F(MetricsFacadeTest, CollectorKeepsTheSessionAliveUntilItLetsGo) {
  auto collector = std::make_shared<FakeCollector>();
  // Makes the collector hold on to the session it is given, as one does that goes on reading after
  // the run.
  collector->keepSession = true;
  Direct("10.0.0.1");
  SetCurrentHosts({Host("10.0.0.1")});
  auto m = Facade(collector);
  ASSERT_EQ(m->Asset("tx").size(), 1u);
  auto sessions = vs_->calls().sessions;
  ASSERT_EQ(sessions.size(), 1u);
  // The recorded sessions are weak pointers, so looking at them here does not keep one alive.
  EXPECT_FALSE(sessions[0].expired());
  collector.reset();
  // The facade shares ownership of the collector, so the session ends when both this pointer and
  // the test's own have gone.
  m.reset();
  EXPECT_TRUE(sessions[0].expired());
}

TEST_F(MetricsFacadeTest, WithoutCollectorNoRecordsAndNoCalls) {
  Direct("10.0.0.1");
  SetCurrentHosts({Host("10.0.0.1")});
  auto m = Facade();
  for (const CollectorKind& k : kCollectors) EXPECT_TRUE(k.op(*m, "tx").empty()) << k.name;
  EXPECT_TRUE(vs_->calls().sessions.empty());
  // Not even a missing-host entry is logged: without a collector the operations return before they
  // look at hosts or open a session.
  EXPECT_EQ(log_.Text(), "");
}

// A generation's listeners that record how they were set up and started,
// and follow nothing.
class FakeListeners final : public vmware::RealTimeEventService {
 public:
  struct Seen {
    std::string address;
    std::string system;
    // Serves to tell sessions apart and is compared by address, without being followed.
    const vim::Session* session;
    bool started = false;
  };
  void AddListener(vmware::ListenerSessions, std::shared_ptr<vim::Session> session,
                   const model::Host& host, const vim::types::HostSystem& hs) override {
    seen.push_back({host.Address, hs.self.value, session.get()});
  }
  void Start(const vim::Session& session) override {
    for (Seen& s : seen) s.started = s.started || s.session == &session;
  }
  void StartAll() override {
    for (Seen& s : seen) s.started = true;
  }
  std::vector<Seen> seen;
};

// The listeners of a vCenter's hosts share one session (and with it one
// stream and one collector), whatever the server's collector limit, and
// are followed once all of them are set up; a second vCenter's hosts get a
// session of their own.
TEST_F(MetricsFacadeTest, RealTimeListenersOfAnEndpointShareOneSession) {
  struct Case {
    runtime::Result<int> limit;
    std::vector<std::size_t> sessions;  // listeners per session, in order
  };
  const std::vector<Case> cases = {
      {1000, {40, 40}},
      {12, {40, 40}},
      {runtime::Error::New("NotAuthenticated"), {40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.ok() ? std::to_string(*c.limit) : c.limit.error().Text());
    vs_ = std::make_shared<FakeVSphere>();
    vs_->maxCollectors = c.limit;
    std::vector<vim::types::HostSystem> systems;
    HostList hosts;
    for (const std::string vc : {"vc-1", "vc-2"}) {
      for (int i = 1; i <= 40; ++i) {
        const std::string address = "10.0." + vc.substr(3) + "." + std::to_string(i);
        systems.push_back(System("host-" + vc + "-" + std::to_string(i), {address}));
        model::Host h = Host(address);
        h.VCenterIP = vc;
        hosts.push_back(h);
      }
    }
    for (const model::Host& h : hosts) vs_->endpoints[h.Address].systems = systems;
    SetCurrentHosts(hosts);
    auto listeners = std::make_shared<FakeListeners>();
    auto facade = std::make_shared<metrics>(
        vs_, nullptr, store_, clock_, log_.log,
        [&](const runtime::Context&, const std::string&, model::EventChangeQueue,
            const config::BrokerPath&, runtime::WaitGroup*) { return listeners; });
    runtime::WaitGroup tasks;
    facade->StartRealTimeEventListener(runtime::Context::Background(), "tx-rt",
                                       model::EventChangeQueue(), config::BrokerPath{}, &tasks);
    ASSERT_EQ(listeners->seen.size(), hosts.size()) << log_.Text();
    std::vector<std::size_t> perSession;
    const vim::Session* last = nullptr;
    for (const auto& s : listeners->seen) {
      if (s.session != last) perSession.push_back(0);
      ++perSession.back();
      last = s.session;
    }
    EXPECT_EQ(perSession, c.sessions);
    EXPECT_NE(listeners->seen.front().session, listeners->seen.back().session);
    for (const auto& s : listeners->seen) EXPECT_TRUE(s.started) << s.address;
  }
}

TEST_F(MetricsFacadeTest, RealTimeListenersForEveryHostThatCanBeFollowed) {
  Direct("10.0.0.1");
  Direct("10.0.0.2").version = std::string("4.1");
  Direct("10.0.0.3").loginError = runtime::Error::New("dial tcp 10.0.0.3:443: refused");
  Direct("10.0.0.4").systems = runtime::Error::New("view failed");
  // Two host systems, neither of them this host's.
  vs_->endpoints["10.0.0.5"].systems = std::vector<vim::types::HostSystem>{
      System("host-a", {"10.0.9.1"}), System("host-b", {"10.0.9.2"})};
  // A vCenter's view: the host's own system is the second.
  vs_->endpoints["10.0.0.6"].systems = std::vector<vim::types::HostSystem>{
      System("host-x", {"10.0.9.1"}), System("host-own", {"10.0.0.6"})};
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2"), Host("10.0.0.3"), Host("10.0.0.4"),
                   Host("10.0.0.5"), Host("10.0.0.6")});

  auto listeners = std::make_shared<FakeListeners>();
  std::string tx;
  runtime::WaitGroup* counted = nullptr;
  auto facade = std::make_shared<metrics>(
      vs_, nullptr, store_, clock_, log_.log,
      [&](const runtime::Context&, const std::string& t, model::EventChangeQueue,
          const config::BrokerPath& broker, runtime::WaitGroup* tasks) {
        EXPECT_EQ(broker.Relations, "/broker/relations");
        tx = t;
        counted = tasks;
        return listeners;
      });
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  config::BrokerPath broker;
  broker.Relations = "/broker/relations";
  runtime::WaitGroup tasks;
  facade->StartRealTimeEventListener(ctx, "tx-rt", model::EventChangeQueue(), broker, &tasks);

  EXPECT_EQ(tx, "tx-rt");
  EXPECT_EQ(counted, &tasks);
  ASSERT_EQ(listeners->seen.size(), 2u);
  EXPECT_EQ(listeners->seen[0].address, "10.0.0.1");
  EXPECT_EQ(listeners->seen[0].system, "host-10.0.0.1");
  EXPECT_EQ(listeners->seen[1].address, "10.0.0.6");
  EXPECT_EQ(listeners->seen[1].system, "host-own");
  // Every listener set up is followed once the facade returns.
  for (const auto& s : listeners->seen) EXPECT_TRUE(s.started) << s.address;
  // Only the host system's configuration is read at start.
  EXPECT_EQ(vs_->calls().paths.front(), std::vector<std::string>{"config"});
  const std::string prefix = "Unable to start real time event listener for host with Ip ";
  for (const std::string& failed : {
           std::string("10.0.0.2 error error_wrong_esxi_version"),
           std::string("10.0.0.3 error failed to create vmware client for host with IP : "
                       "10.0.0.3 vcenterIP , error is dial tcp 10.0.0.3:443: refused"),
           std::string("10.0.0.4 error view failed"),
           std::string("10.0.0.5 error no host system with the address 10.0.0.5 among 2"),
       }) {
    EXPECT_TRUE(log_.Has(prefix + failed)) << log_.Text();
  }
  EXPECT_TRUE(log_.Has("RealTimeEventErr"));
  // The hosts that could not be reached are tried again until the
  // generation ends.
  cancel();
  tasks.Wait();
}

// Logins that fail a number of times (a vCenter that restarts while the
// hosts are rebuilt), then succeed; each host sees its own system.
class FlakyLogins final : public testsupport::UnusedVSphere {
 public:
  runtime::Result<std::string> APIVersion(const model::Host&) const override {
    return std::string("7.0.3.0");
  }
  runtime::Result<std::shared_ptr<vim::Session>> NewClient(const runtime::Context&,
                                                           const model::Host& h) const override {
    ++logins;
    if (failing-- > 0) return runtime::Errorf("dial tcp %s:443: refused", h.Address);
    return std::make_shared<vim::Session>(nullptr, "7.0");
  }
  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context&, const vim::Session&, const model::Host& h,
      const std::vector<std::string>&) const override {
    return std::vector<vim::types::HostSystem>{System("host-" + h.Address, {h.Address})};
  }
  mutable std::atomic<int> failing{0};
  mutable std::atomic<int> logins{0};
};

// Listeners added from any thread, counted.
class CountedListeners final : public vmware::RealTimeEventService {
 public:
  void AddListener(vmware::ListenerSessions, std::shared_ptr<vim::Session>, const model::Host& host,
                   const vim::types::HostSystem&) override {
    std::lock_guard lock(mu);
    added.push_back(host.Address);
  }
  void Start(const vim::Session&) override {}
  void StartAll() override {}
  std::vector<std::string> Added() {
    std::lock_guard lock(mu);
    return added;
  }
  std::mutex mu;
  std::vector<std::string> added;
};

TEST_F(MetricsFacadeTest, RealTimeHostsWhoseEndpointWasNotReachedAtStartAreTriedAgain) {
  SetCurrentHosts({Host("10.0.0.1"), Host("10.0.0.2")});
  auto flaky = std::make_shared<FlakyLogins>();
  // Both hosts' first logins fail, and the first host's second one too.
  flaky->failing = 3;
  auto listeners = std::make_shared<CountedListeners>();
  auto facade = std::make_shared<metrics>(
      flaky, nullptr, store_, clock_, log_.log,
      [&](const runtime::Context&, const std::string&, model::EventChangeQueue,
          const config::BrokerPath&, runtime::WaitGroup*) { return listeners; });
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  runtime::WaitGroup tasks;
  facade->StartRealTimeEventListener(ctx, "tx-rt", model::EventChangeQueue(), {}, &tasks);
  EXPECT_TRUE(listeners->Added().empty());
  // Tried again after a pause (the second host gets its listener), and
  // again (the first).
  EXPECT_TRUE(testsupport::Eventually([&] { return listeners->Added().size() == 2; },
                                      std::chrono::seconds(20), std::chrono::milliseconds(20)))
      << log_.Text();
  EXPECT_EQ(listeners->Added(), (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
  cancel();
  tasks.Wait();
  // Said once per host as an error; the later failure at debug level.
  const std::string text = log_.Text();
  std::size_t errors = 0;
  for (std::size_t at = text.find("ERROR  RealTimeEventErr"); at != std::string::npos;
       at = text.find("ERROR  RealTimeEventErr", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 2u) << text;
  EXPECT_EQ(flaky->logins, 5);
}

TEST_F(MetricsFacadeTest, RealTimeListenersNeedHostsAndALiveGeneration) {
  auto facade = Facade();
  runtime::WaitGroup listeners;
  facade->StartRealTimeEventListener(runtime::Context::Background(), "tx-rt",
                                     model::EventChangeQueue(), {}, &listeners);
  EXPECT_TRUE(log_.Has("no hosts found for monitoring Realtime events broadcaster")) << log_.Text();
  EXPECT_TRUE(log_.Has("HostNotFoundError"));

  // A generation that has ended sets up nothing.
  Direct("10.0.0.1");
  SetCurrentHosts({Host("10.0.0.1")});
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  // Cancelled before the call, so the facade has to check the context before it logs in to the
  // host.
  cancel();
  facade->StartRealTimeEventListener(ctx, "tx-rt", model::EventChangeQueue(), {}, &listeners);
  EXPECT_TRUE(vs_->calls().sessions.empty());
  // Returns if the facade left nothing counted in the group. An entry added without its Done would
  // hang the test here.
  listeners.Wait();
}

}  // namespace
}  // namespace vmwp::hosts
