// A host's `runtime` property (HostRuntimeInfo), with the hardware health
// the sensors collection reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/common.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::types {

// A sensor reading with its scale and units, kept separately for the consumer to combine.
struct HostNumericSensorInfo {
  std::string name;
  // Unset when the server gave no state, so check it before reading the description.
  std::optional<ElementDescription> healthState;
  // To be multiplied by ten to the power of unitModifier: a reading of 2350 with a modifier of -2
  // means 23.5 base units.
  int64_t currentReading = 0;
  int32_t unitModifier = 0;
  std::string baseUnits;
  std::string rateUnits;
  std::string sensorType;
  std::string id;
};

struct HostSystemHealthInfo {
  std::vector<HostNumericSensorInfo> numericSensorInfo;
};

// HostStorageElementInfo; memory and CPU elements share the same base.
struct HostHardwareElementInfo {
  std::string name;
  std::optional<ElementDescription> status;
};

// An empty list may mean that the element was absent or that no component was reported; the two
// look the same here.
struct HostHardwareStatusInfo {
  std::vector<HostHardwareElementInfo> memoryStatusInfo;
  std::vector<HostHardwareElementInfo> cpuStatusInfo;
  std::vector<HostHardwareElementInfo> storageStatusInfo;
};

// The branches are independent, so either can be present without the other.
struct HealthSystemRuntime {
  std::optional<HostSystemHealthInfo> systemHealthInfo;
  std::optional<HostHardwareStatusInfo> hardwareStatusInfo;
};

struct HostRuntimeInfo {
  std::string connectionState;  // connected, disconnected, notResponding
  std::string powerState;       // poweredOn, poweredOff, standBy, unknown
  // Defaults to false, so a missing element reads as not being in maintenance mode.
  bool inMaintenanceMode = false;
  std::optional<Time> bootTime;
  std::optional<HealthSystemRuntime> healthSystemRuntime;
};

void Read(Decoder& d, pugi::xml_node node, HostNumericSensorInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostSystemHealthInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostHardwareElementInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostHardwareStatusInfo& out);
void Read(Decoder& d, pugi::xml_node node, HealthSystemRuntime& out);
void Read(Decoder& d, pugi::xml_node node, HostRuntimeInfo& out);

}  // namespace vmwp::vim::types
