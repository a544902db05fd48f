// Host performance, generic counters, relations and system state from
// records alone: the processors record from the series, storage space,
// memory, the grouping of chosen counters, the endpoint id, and each
// record's JSON key by key.
#include <gtest/gtest.h>

#include "logger/log_capture.h"
#include "model/payload.h"
#include "record_json.h"
#include "vim/types/datetime.h"
#include "vmware/genericPerformance/generic_performance.h"
#include "vmware/performance/cpu/cpu.h"
#include "vmware/performance/memory/memory.h"
#include "vmware/performance/performance.h"
#include "vmware/performance/storage/storage.h"
#include "vmware/relations/relations.h"
#include "vmware/systemstate/systemstate.h"

namespace vmwp::vmware {
namespace {

namespace vt = vim::types;
using vim::perf::MetricSeries;

// Feeds hand-built series and host records to the calculating functions, and runs whole collectors
// with a null session, so no server is involved. Most results are compared as exact JSON strings,
// which pins key order, omitted keys and the difference between null and an empty list. Functions
// that take a time get this fixed one; collectors stamp their own, which WithoutNow checks and
// removes before the comparison. The parse result is dereferenced unchecked, so the literal has to
// be a valid time.
const json::Time kNow = json::Time(*vt::ParseDateTime("2024-05-06T07:08:09Z"));
// This fragment and the next end in a comma, so in an expected document another key must follow
// them.
constexpr const char* kNowText = R"("createTimeUTC":"2024-05-06T07:08:09Z",)";
constexpr const char* kBy = R"("createdBy":"/agent/plugin/vmware",)";

MetricSeries Series(std::string name, std::string instance, std::vector<int64_t> values) {
  MetricSeries s;
  s.name = std::move(name);
  s.instance = std::move(instance);
  s.values = std::move(values);
  return s;
}

// The full metric object with percentUtil as the only value that varies; the other counters are
// expected as written zeros, not as missing keys.
std::string Metric(int util) {
  return R"({"numOfProcesses":0,"percentIOTime":0,"percentIdleTime":0,)"
         R"("percentInterruptTime":0,"percentSystemTime":0,"percentUserTime":0,)"
         R"("percentUtil":)" +
         std::to_string(util) + R"(,"interruptsPerSec":0,"processorQueueLength":0})";
}

TEST(HostPerformance, ProcessorsRecordKeyByKey) {
  // The series with an empty instance is the total, and it stands between the cores to show that
  // position does not matter. Its 2750 appears on both the processors record and cpu0. Core 1 has
  // the values 5 and 33 and reports 33, the last sample, not the mean of 19.
  auto p = performance::cpu::calculateProcessorsPerformance(
      kNow, {Series("cpu.usage.none", "0", {11}), Series("cpu.usage.none", "", {2750}),
             Series("cpu.usage.none", "1", {5, 33})});
  auto core = [](int i, int util) {
    return std::string("{") + kNowText + kBy + R"("index":)" + std::to_string(i) +
           R"(,"name":"core)" + std::to_string(i) + R"(","metric":)" + Metric(util) +
           R"(,"type":"performanceProcessorCore"})";
  };
  EXPECT_EQ(model::Payload::Of(p).json,
            std::string("[{") + kNowText + kBy +
                R"("index":0,"name":"processors","type":"performanceProcessors",)"
                R"("endpointID":"","partnerID":"","clientID":"","siteID":"","metric":)" +
                Metric(2750) + R"(,"cpus":[{"cores":[)" + core(0, 11) + "," + core(1, 33) + "]," +
                kNowText + kBy + R"("index":0,"name":"cpu0","numOfCores":2,"metric":)" +
                Metric(2750) + R"(,"processorQueueLength":0,"type":"performanceProcessor"}]}])");
}

TEST(HostPerformance, UsedSpaceNeverNegative) {
  struct Case {
    // The third case has more free space than capacity: 100 - 120 would give -20, and the result
    // must be 0. Capacity and free space are still reported unchanged.
    int64_t capacity, free, used;
  } cases[] = {{100, 40, 60}, {100, 100, 0}, {100, 120, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    vt::Datastore ds;
    auto& s = ds.summary.emplace();
    s.name = "ds";
    s.capacity = c.capacity;
    s.freeSpace = c.free;
    auto st = performance::storage::getStorage(kNow, {ds});
    // One datastore yields one storage with one partition, so the first element is taken at each
    // level. The lists are optional and are dereferenced without a check.
    const auto& m = (*(*st[0].Storages)[0].Partitions)[0].Metric;
    EXPECT_EQ(m.UsedSpaceBytes, c.used) << c.capacity << " " << c.free;
    EXPECT_EQ(m.TotalSpaceBytes, c.capacity);
    EXPECT_EQ(m.FreeSpaceBytes, c.free);
  }
}

TEST(HostPerformance, MemoryInBytes) {
  vt::HostSystem h;
  // A host without hardware and summary gives no memory record at all, rather than one full of
  // zeros.
  EXPECT_TRUE(performance::memory::GetMemory(h, kNow).empty());
  // The LL suffix makes the shift 64 bits wide; 8 << 30 does not fit in a 32-bit int.
  h.hardware.emplace().memorySize = 8LL << 30;
  // The usage is in megabytes and the size in bytes: 2048 * 1048576 = 2147483648 in use, which
  // leaves 6442450944 of the 8589934592 bytes available.
  h.summary.emplace().quickStats.emplace().overallMemoryUsage = 2048;
  auto m = performance::memory::GetMemory(h, kNow);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].PhysicalInUseBytes, 2147483648);
  EXPECT_EQ(m[0].PhysicalAvailableBytes, (8LL << 30) - 2147483648);
}

TEST(HostPerformance, WithoutASessionEmptyProcessorsAndNullStorages) {
  auto log = logger::testing::CaptureLog("perf-unit");
  auto c = performance::NewHostsPerformance(log.log);
  model::Host host;
  host.Address = "10.0.0.7";
  // The null session makes the counter and datastore reads fail, and the empty host record leaves
  // memory without an entry.
  c->SetAttribute(runtime::Context::Background(), nullptr, host, {}, {});
  // Processors and memory come out as empty lists but storages as null, and readers of the JSON
  // can tell these apart. The unset paging file and system records are written in full, with the
  // zero time of year 1.
  EXPECT_EQ(testing::WithoutNow(c->GetData("tx").json),
            R"({"isVCenter":false,"createdBy":"/agent/plugin/vmware",)"
            R"("name":"performanceCollection","type":"performanceCollection",)"
            R"("endpointID":"","partnerID":"","clientID":"","siteID":"","processors":[],)"
            R"("memory":[],"storages":null,"network":null,"processes":null,)"
            R"("pagingfile":{"endpointID":"","partnerID":"","clientID":"","siteID":"","name":"",)"
            R"("createTimeUTC":"0001-01-01T00:00:00Z","createdBy":"",)"
            R"("metric":{"percentUsage":0,"percentPeakUsage":0},"pagingFiles":null},)"
            R"("system":{"endpointID":"","partnerID":"","clientID":"","siteID":"","name":"",)"
            R"("createTimeUTC":"0001-01-01T00:00:00Z","createdBy":"","systemUpTime":0}})");
  // Each failed part is logged by itself, so the first failure does not stop the collector from
  // trying the second.
  EXPECT_TRUE(log.Has("Error in getting performance metrics")) << log.Text();
  EXPECT_TRUE(log.Has("Error in getting Datastore storage metrics")) << log.Text();
}

// Each tuple is object, counter, instance and datatype, in the order in which Path is filled.
model::PerformanceCounterConfig Config(
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> entries) {
  model::PerformanceCounterConfig cfg;
  for (auto& [object, counter, instance, datatype] : entries) {
    model::PerformancePaths p;
    p.Path = {object, counter, instance, datatype};
    cfg.PerformancePaths.push_back(p);
  }
  return cfg;
}

TEST(GenericCounters, UsableEntriesTrimmedAndComplete) {
  // The first two entries are usable; the second only after spaces and a tab are trimmed. The
  // others lack a counter or an object, and the single space counts as missing because it is empty
  // once trimmed.
  auto names =
      performance::cpu::UsableCounters(Config({{"cpu", "usage.average", "", ""},
                                               {" mem ", " active.average\t", "*", "float"},
                                               {"disk", "", "", ""},
                                               {"", "usage.average", "", ""},
                                               {" ", "x", "", ""}}));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].FullName(), "cpu.usage.average");
  EXPECT_EQ(names[1].FullName(), "mem.active.average");
  // The trimmed text is stored in the object field too, not just applied when FullName joins the
  // parts.
  EXPECT_EQ(names[1].object, "mem");
}

TEST(GenericCounters, GroupedByObjectAndCounterKeyByKey) {
  auto names = performance::cpu::UsableCounters(Config({{"cpu", "usage.average", "", ""},
                                                        {"mem", "active.average", "", ""},
                                                        {"mem", "consumed.average", "", ""}}));
  // The cpu series are scattered on purpose and must end up under one counter. net.usage.average
  // was not chosen and is dropped. Instance 0 has the values 400 and 1 and reports 400, the first
  // sample, unlike the processor records above. The consumed series has no samples and reports 0.
  auto perf = performance::cpu::populateGenericMetrics(
      names, {Series("cpu.usage.average", "", {500}), Series("mem.active.average", "", {7}),
              Series("cpu.usage.average", "0", {400, 1}), Series("net.usage.average", "", {1}),
              Series("mem.consumed.average", "", {}), Series("cpu.usage.average", "1", {600})});
  auto value = [](int v) {
    return R"({"type":1,"valueInt64":)" + std::to_string(v) +
           R"(,"valueFloat64":0,"valueString":""})";
  };
  // Objects and counters follow the order of the chosen names, instances the order of the series.
  // An instance with an empty name leaves out its name key.
  EXPECT_EQ(model::Payload::Of(perf).json,
            R"({"object":[{"name":"cpu","counters":[{"name":"usage.average","instances":[)"
            R"({"value":)" +
                value(500) + R"(},{"name":"0","value":)" + value(400) +
                R"(},{"name":"1","value":)" + value(600) +
                R"(}]}]},{"name":"mem","counters":[{"name":"active.average","instances":[)"
                R"({"value":)" +
                value(7) + R"(}]},{"name":"consumed.average","instances":[{"value":)" + value(0) +
                R"(}]}]}]})");
}

TEST(GenericCounters, WithoutASessionTheRecordHasNoObject) {
  auto log = logger::testing::CaptureLog("generic-unit");
  auto c = genericPerformance::NewHostsGenericPerformance(log.log);
  // A counter is configured, so the missing object key comes from the null session and not from an
  // empty selection.
  c->SetAttribute(runtime::Context::Background(), nullptr, {}, {},
                  Config({{"cpu", "usage.average", "", ""}}));
  EXPECT_EQ(testing::WithoutNow(c->GetData("tx").json), R"({"isVCenter":false})");
  EXPECT_TRUE(log.Has("Error in getting generic performance metrics")) << log.Text();
}

TEST(Relations, EndpointIdFromExtraConfig) {
  // The value is trimmed of spaces, tabs and newlines, and entries with other keys are passed
  // over. An option typed int gives an empty id even though the key matches, and so does a key
  // that differs only in case.
  struct Case {
    std::vector<vt::OptionValue> options;
    const char* want;
  } cases[] = {
      {{{"guestinfo.KestramondeID", " 12345 ", "string"}}, "12345"},
      {{{"other", "x", "string"}, {"guestinfo.KestramondeID", "\t77\n", "string"}}, "77"},
      {{{"guestinfo.KestramondeID", "5", "int"}}, ""},
      {{{"guestinfo.kestramondeid", "5", "string"}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(relations::getEndpointID(c.options), c.want);
}

TEST(Relations, WithoutVmsOnlyTheHostRecord) {
  auto log = logger::testing::CaptureLog("relations-unit");
  auto c = relations::NewRelations(log.log);
  vt::HostSystem h;
  h.summary.emplace().config.emplace().name = "esx1";
  h.hardware.emplace().systemInfo.emplace().uuid = "u-1";
  c->SetAttribute(runtime::Context::Background(), nullptr, {}, h, {});
  // Compared without WithoutNow, which reports a failure when there is no creation time, and this
  // record has none. With no VMs the relatedTo key is absent, not an empty list.
  EXPECT_EQ(c->GetData("tx").json,
            R"({"isVCenter":false,"name":"esx1","uniqueId":"u-1","relationshipType":"Host"})");
}

TEST(SystemState, BootTimeKeyByKey) {
  vt::HostSystem h;
  // The quarter second checks that the fraction survives the round trip as .25, neither dropped
  // nor padded with zeros.
  h.runtime.emplace().bootTime = *vt::ParseDateTime("2024-03-01T10:00:00.25Z");
  h.config.emplace().dateTimeInfo.emplace().timeZone.emplace().description = "UTC";
  auto c = systemstate::NewSystemstate();
  c->SetAttribute(runtime::Context::Background(), nullptr, {}, h, {});
  EXPECT_EQ(testing::WithoutNow(c->GetData("tx").json),
            R"({"isVCenter":false,"createdBy":"/agent/plugin/vmware",)"
            R"("startupStatus":{"lastBootUpTimeUTC":"2024-03-01T10:00:00.25Z"}})");
}

}  // namespace
}  // namespace vmwp::vmware
