// The monitoring records as the agent core receives them: keys, their
// order, and which are left out when empty.
#include "resourceModel/serverMonitoring/vmware/host_data.h"

#include <gtest/gtest.h>

namespace vmwp::resourceModel::serverMonitoring::vmware {
namespace {

// Takes the parsed value without reporting a failure to the test, so pass only well-formed
// constants.
json::Time At(const char* rfc3339) {
  return json::ParseRFC3339(rfc3339).value();
}

TEST(MonitoringRecordsTest, EachRecordAsWritten) {
  // Only some of the metrics are set, so the expected text can show the others being written as
  // zero.
  PerformanceMetrics perf;
  perf.NetBytesRx = 1;
  perf.CPUTotalCapacity = 19200;
  perf.MemoryTotalCapacityMB = 65536;
  perf.MemoryState = "soft";
  // The texts are marshalled while the table is built, so a record that fails to marshal is not
  // reported under its case name.
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {"service", json::Marshal(Service{"SSH", "TSM-SSH", "stopped"}).value(),
       R"({"name":"SSH","description":"TSM-SSH","state":"stopped"})"},
      {"empty service", json::Marshal(Service{}).value(), "{}"},
      {"numeric sensor", json::Marshal(Sensor{"Fan 1", "green", "fan", "4500", "RPM"}).value(),
       R"({"name":"Fan 1","healthStatus":"green","type":"fan","currentReading":"4500","baseUnit":"RPM"})"},
      {"empty sensor keeps its unit", json::Marshal(Sensor{}).value(), R"({"baseUnit":""})"},
      {"datastore", json::Marshal(DataStore{"ds1", 102400, 0, "VMFS", 0, "normal"}).value(),
       R"({"name":"ds1","capacityMB":102400,"type":"VMFS","maintenanceMode":"normal"})"},
      {"event", json::Marshal(Event{At("2024-05-06T07:08:09.120Z"), "", "a <b> & c"}).value(),
       R"({"createdTimeUTC":"2024-05-06T07:08:09.12Z","message":"a \u003cb\u003e \u0026 c"})"},
      {"event of the zero time", json::Marshal(Event{}).value(),
       R"({"createdTimeUTC":"0001-01-01T00:00:00Z"})"},
      {"performance writes every key", json::Marshal(perf).value(),
       R"({"netBytesRx":1,"netBytesTx":0,"cpuCoresNum":0,"cpuUtilization":0,"cpuTotalCapacity":19200,)"
       R"("cpuReadySummation":0,"memoryUtilizationMB":0,"memoryActiveAverageMB":0,)"
       R"("memoryCompressedAverageMB":0,"memoryConsumedAverageMB":0,"memoryOverheadAverageMB":0,)"
       R"("memorySharedAverageMB":0,"memorySwapInAverageMB":0,"memorySwapOutAverageMB":0,)"
       R"("memorySwapUsedAverageMB":0,"memoryVmmemctlAverageMB":0,"memoryTotalCapacityMB":65536,)"
       R"("memoryState":"soft"})"},
      {"empty host data keeps isVCenter", json::Marshal(HostData{}).value(),
       R"({"isVCenter":false})"},
  };
  // got is a std::string, so the comparison is by content and not by pointer. A mismatch does not
  // stop the loop, and the name tells which case failed.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Each list holds one element, enough to fix where its key stands among the others and how the
// element nests.
TEST(MonitoringRecordsTest, HostDataKeysInOrder) {
  HostData d;
  d.IsVCenter = true;
  d.MonitoringGroupType = "VMWarePerformance";
  d.HostName = "10.0.0.1/10.0.0.2";
  d.IPAddress = "10.0.0.1";
  d.UUID = "u-1";
  d.RegID = "r-1";
  // The metrics hang on a pointer. Left null, as in the empty HostData case above, the key is
  // missing; pointing at a default record, it is written with every metric at zero.
  d.PerformanceMetrics = std::make_shared<PerformanceMetrics>();
  // The fifth value, zero, and the empty maintenance mode leave no key, so the expected datastore
  // ends after its type.
  d.DataStores = {DataStore{"ds", 1, 2, "NFS", 0, ""}};
  d.Services = {Service{"SSH", "TSM-SSH", "running"}};
  // The empty type, reading and unit are treated differently: the first two vanish, while baseUnit
  // is written as an empty string.
  d.Sensors = {Sensor{"Disk 0", "red", "", "", ""}};
  d.Events = {Event{At("2024-01-01T00:00:00Z"), "", "m"}};
  const std::string want =
      R"({"isVCenter":true,"monitoringGroupType":"VMWarePerformance","hostName":"10.0.0.1/10.0.0.2",)"
      R"("ipAddress":"10.0.0.1","uuid":"u-1","regID":"r-1","performanceMetrics":{"netBytesRx":0,)"
      R"("netBytesTx":0,"cpuCoresNum":0,"cpuUtilization":0,"cpuTotalCapacity":0,"cpuReadySummation":0,)"
      R"("memoryUtilizationMB":0,"memoryActiveAverageMB":0,"memoryCompressedAverageMB":0,)"
      R"("memoryConsumedAverageMB":0,"memoryOverheadAverageMB":0,"memorySharedAverageMB":0,)"
      R"("memorySwapInAverageMB":0,"memorySwapOutAverageMB":0,"memorySwapUsedAverageMB":0,)"
      R"("memoryVmmemctlAverageMB":0,"memoryTotalCapacityMB":0,"memoryState":""},)"
      R"("dataStores":[{"name":"ds","capacityMB":1,"freeSpaceMB":2,"type":"NFS"}],)"
      R"("services":[{"name":"SSH","description":"TSM-SSH","state":"running"}],)"
      R"("sensors":[{"name":"Disk 0","healthStatus":"red","baseUnit":""}],)"
      R"("events":[{"createdTimeUTC":"2024-01-01T00:00:00Z","message":"m"}]})";
  EXPECT_EQ(json::Marshal(d).value(), want);

  // What is written reads back the same.
  HostData back;
  ASSERT_FALSE(json::Unmarshal(want, back));
  // The second check goes through the text again because comparing records directly would set one
  // shared pointer's address against another's.
  EXPECT_EQ(json::Marshal(back).value(), want);
}

}  // namespace
}  // namespace vmwp::resourceModel::serverMonitoring::vmware
