// The monitoring record of one host and one classic data kind (services,
// performance, events, sensors, datastores), as the agent core receives it.
//
// Every key but "isVCenter" is left out when empty. The performance fields
// and the event are the metrics service's own records; their JSON form is
// given here, where the data model is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"
#include "runtime/sprintf.h"
#include "vmware/metrics_records.h"

namespace vmwp::resourceModel::serverMonitoring::vmware {

using PerformanceMetrics = ::vmwp::vmware::PerformanceMetrics;
using Event = ::vmwp::vmware::Event;

struct Service {
  std::string Name;         // the service's label, such as SSH
  std::string Description;  // the service's key, such as TSM-SSH
  std::string State;        // "running" or "stopped"

  static const json::Record<Service>& JsonRecord();
};

struct Sensor {
  std::string Name;
  std::string HealthStatus;
  std::string Type;
  // The raw reading as decimal text; the unit modifier is not applied.
  std::string CurrentReading;
  std::string BaseUnit;  // always written

  static const json::Record<Sensor>& JsonRecord();
};

inline auto GoRecord(const Sensor*) {
  return runtime::GoFields("vmware.Sensor", runtime::GoField("Name", &Sensor::Name),
                           runtime::GoField("HealthStatus", &Sensor::HealthStatus),
                           runtime::GoField("Type", &Sensor::Type),
                           runtime::GoField("CurrentReading", &Sensor::CurrentReading),
                           runtime::GoField("BaseUnit", &Sensor::BaseUnit));
}

struct DataStore {
  std::string Name;
  int64_t CapacityMB = 0;
  int64_t FreeSpaceMB = 0;
  std::string Type;
  int64_t NumberOfPartitions = 0;
  std::string MaintenanceMode;

  static const json::Record<DataStore>& JsonRecord();
};

// The time range of an events record.
struct EventWindow {
  json::Time begin;
  json::Time end;
  // Whether `begin` is the end remembered for the host; when it is not,
  // this is the host's first window, and its start must be remembered for
  // the next window to start there if this one is not delivered.
  bool begunAtRemembered = false;
};

// Parts of the record that the classic kinds never fill; they keep their
// keys so that the record reads as the data model has it.
struct Empty {
  static const json::Record<Empty>& JsonRecord();
};

struct HostData {
  bool IsVCenter = false;
  std::string MonitoringGroupType;
  std::optional<json::Time> CreateTimeUTC;
  std::string HostName;
  std::string IPAddress;
  std::string UUID;
  std::string RegID;
  std::string ProbeServerName;
  std::optional<json::Time> LastBootTimeUTC;
  std::shared_ptr<Empty> Os;
  std::shared_ptr<Empty> Bios;
  bool MaintenanceMode = false;
  std::shared_ptr<::vmwp::vmware::PerformanceMetrics> PerformanceMetrics;
  std::vector<Empty> Processors;
  std::vector<DataStore> DataStores;
  std::vector<Service> Services;
  std::vector<Sensor> Sensors;
  std::vector<Empty> GuestInstances;
  std::vector<Empty> PCIDevices;
  std::vector<Event> Events;
  std::shared_ptr<Empty> System;
  std::shared_ptr<Empty> SoftwareLicenses;

  // Not part of the record the agent core receives. On an events record,
  // the window whose events it carries: it is remembered as read only once
  // the agent core accepted the record.
  std::optional<EventWindow> Window;

  static const json::Record<HostData>& JsonRecord();
};

}  // namespace vmwp::resourceModel::serverMonitoring::vmware

namespace vmwp::json {

// The metrics service's records, written with the data model's keys.
template <>
struct Codec<vmware::PerformanceMetrics> {
  static constexpr const char* kName = "object";
  static const Record<vmware::PerformanceMetrics>& Rec();
  static void Write(Writer& w, const vmware::PerformanceMetrics& v);
  static runtime::Error Read(const Value& v, vmware::PerformanceMetrics& out);
  static bool IsEmpty(const vmware::PerformanceMetrics&) { return false; }
};

template <>
struct Codec<vmware::Event> {
  static constexpr const char* kName = "object";
  static const Record<vmware::Event>& Rec();
  static void Write(Writer& w, const vmware::Event& v);
  static runtime::Error Read(const Value& v, vmware::Event& out);
  static bool IsEmpty(const vmware::Event&) { return false; }
};

}  // namespace vmwp::json
