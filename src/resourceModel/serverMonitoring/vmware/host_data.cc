/*
 * Maps the host monitoring structs to JSON through tables that pair a key with a pointer to a
 * member. The structs of this data model hand out their table from JsonRecord, while the metrics
 * service's two records get theirs from Codec specializations, whose Write and Read both go
 * through Rec. HostData is the root, and its table names the members that hold the other records.
 * Each table is a function-local static, built on the first call and returned by reference after
 * that, so no set-up call is needed.
 */
#include "resourceModel/serverMonitoring/vmware/host_data.h"

namespace vmwp::resourceModel::serverMonitoring::vmware {

const json::Record<Service>& Service::JsonRecord() {
  // The key strings are the wire contract and the member pointers are not: a member can be renamed
  // freely, but changing a key changes what the receiver sees.
  static const json::Record<Service> r(
      json::Field("name", &Service::Name, json::kOmitEmpty),
      json::Field("description", &Service::Description, json::kOmitEmpty),
      json::Field("state", &Service::State, json::kOmitEmpty));
  return r;
}

const json::Record<Sensor>& Sensor::JsonRecord() {
  // baseUnit is the one key here without kOmitEmpty, so a sensor that has no unit still carries
  // the key, with an empty string as its value.
  static const json::Record<Sensor> r(
      json::Field("name", &Sensor::Name, json::kOmitEmpty),
      json::Field("healthStatus", &Sensor::HealthStatus, json::kOmitEmpty),
      json::Field("type", &Sensor::Type, json::kOmitEmpty),
      json::Field("currentReading", &Sensor::CurrentReading, json::kOmitEmpty),
      json::Field("baseUnit", &Sensor::BaseUnit));
  return r;
}

const json::Record<DataStore>& DataStore::JsonRecord() {
  // Each key carries kOmitEmpty, so a consumer has to take a missing one as that member's empty
  // value and not as a malformed record.
  static const json::Record<DataStore> r(
      json::Field("name", &DataStore::Name, json::kOmitEmpty),
      json::Field("capacityMB", &DataStore::CapacityMB, json::kOmitEmpty),
      json::Field("freeSpaceMB", &DataStore::FreeSpaceMB, json::kOmitEmpty),
      json::Field("type", &DataStore::Type, json::kOmitEmpty),
      json::Field("numberOfPartitions", &DataStore::NumberOfPartitions, json::kOmitEmpty),
      json::Field("maintenanceMode", &DataStore::MaintenanceMode, json::kOmitEmpty));
  return r;
}

const json::Record<Empty>& Empty::JsonRecord() {
  // No field is registered, so an Empty has no members to write; the type only lets HostData list
  // a key for which there is no content.
  static const json::Record<Empty> r;
  return r;
}

const json::Record<HostData>& HostData::JsonRecord() {
  using H = HostData;
  // Window is left out of this table, and that alone keeps the event time range out of the JSON;
  // listing it would change the record the agent core receives. isVCenter has no kOmitEmpty, so
  // false is written out too.
  static const json::Record<HostData> r(
      json::Field("isVCenter", &H::IsVCenter),
      json::Field("monitoringGroupType", &H::MonitoringGroupType, json::kOmitEmpty),
      json::Field("createTimeUTC", &H::CreateTimeUTC, json::kOmitEmpty),
      json::Field("hostName", &H::HostName, json::kOmitEmpty),
      json::Field("ipAddress", &H::IPAddress, json::kOmitEmpty),
      json::Field("uuid", &H::UUID, json::kOmitEmpty),
      json::Field("regID", &H::RegID, json::kOmitEmpty),
      json::Field("probeServerName", &H::ProbeServerName, json::kOmitEmpty),
      json::Field("lastBootTimeUTC", &H::LastBootTimeUTC, json::kOmitEmpty),
      json::Field("os", &H::Os, json::kOmitEmpty), json::Field("bios", &H::Bios, json::kOmitEmpty),
      json::Field("maintenanceMode", &H::MaintenanceMode, json::kOmitEmpty),
      json::Field("performanceMetrics", &H::PerformanceMetrics, json::kOmitEmpty),
      json::Field("processors", &H::Processors, json::kOmitEmpty),
      json::Field("dataStores", &H::DataStores, json::kOmitEmpty),
      json::Field("services", &H::Services, json::kOmitEmpty),
      json::Field("sensors", &H::Sensors, json::kOmitEmpty),
      json::Field("guestInstances", &H::GuestInstances, json::kOmitEmpty),
      json::Field("pciDevices", &H::PCIDevices, json::kOmitEmpty),
      json::Field("events", &H::Events, json::kOmitEmpty),
      json::Field("system", &H::System, json::kOmitEmpty),
      json::Field("softwareLicenses", &H::SoftwareLicenses, json::kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::serverMonitoring::vmware

namespace vmwp::json {

// In this namespace vmware:: resolves to vmwp::vmware, the metrics service's own namespace, and
// not to the data model's namespace used above.
const Record<vmware::PerformanceMetrics>& Codec<vmware::PerformanceMetrics>::Rec() {
  using P = vmware::PerformanceMetrics;
  // No key is omitted when empty, so a reading of 0 still appears as 0. Leaving out metrics as a
  // whole is decided one level up, by the pointer in HostData.
  static const Record<P> r(Field("netBytesRx", &P::NetBytesRx), Field("netBytesTx", &P::NetBytesTx),
                           Field("cpuCoresNum", &P::CPUCoresNum),
                           Field("cpuUtilization", &P::CPUUtilization),
                           Field("cpuTotalCapacity", &P::CPUTotalCapacity),
                           Field("cpuReadySummation", &P::CPUReadySummation),
                           Field("memoryUtilizationMB", &P::MemoryUtilizationMB),
                           Field("memoryActiveAverageMB", &P::MemoryActiveAverageMB),
                           Field("memoryCompressedAverageMB", &P::MemoryCompressedAverageMB),
                           Field("memoryConsumedAverageMB", &P::MemoryConsumedAverageMB),
                           Field("memoryOverheadAverageMB", &P::MemoryOverheadAverageMB),
                           Field("memorySharedAverageMB", &P::MemorySharedAverageMB),
                           Field("memorySwapInAverageMB", &P::MemorySwapInAverageMB),
                           Field("memorySwapOutAverageMB", &P::MemorySwapOutAverageMB),
                           Field("memorySwapUsedAverageMB", &P::MemorySwapUsedAverageMB),
                           Field("memoryVmmemctlAverageMB", &P::MemoryVmmemctlAverageMB),
                           Field("memoryTotalCapacityMB", &P::MemoryTotalCapacityMB),
                           Field("memoryState", &P::MemoryState));
  return r;
}

void Codec<vmware::PerformanceMetrics>::Write(Writer& w, const vmware::PerformanceMetrics& v) {
  // WriteMembers is given the members only, so the object has to be opened and closed around it;
  // both calls must stay paired for the output to nest correctly.
  w.BeginObject();
  Rec().WriteMembers(w, v);
  w.EndObject();
}

runtime::Error Codec<vmware::PerformanceMetrics>::Read(const Value& v,
                                                       vmware::PerformanceMetrics& out) {
  // Reading uses the same table as Write, so a field added to Rec takes effect in both directions.
  // The record's error goes back to the caller unchanged.
  return Rec().Read(v, out);
}

// "category" is never filled, so it is never written.
const Record<vmware::Event>& Codec<vmware::Event>::Rec() {
  using E = vmware::Event;
  // createdTimeUTC has no kOmitEmpty, so each written event carries its time, while an empty
  // message drops its key.
  static const Record<E> r(Field("createdTimeUTC", &E::CreatedTimeUTC),
                           Field("category", &E::Category, kOmitEmpty),
                           Field("message", &E::Message, kOmitEmpty));
  return r;
}

void Codec<vmware::Event>::Write(Writer& w, const vmware::Event& v) {
  w.BeginObject();
  Rec().WriteMembers(w, v);
  w.EndObject();
}

runtime::Error Codec<vmware::Event>::Read(const Value& v, vmware::Event& out) {
  return Rec().Read(v, out);
}

}  // namespace vmwp::json
