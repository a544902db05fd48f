/*
 * Decodes a host's runtime state and its hardware health from XML. HostRuntimeInfo is the entry
 * point; it descends through HealthSystemRuntime into two branches, the numeric sensors and the
 * status lists for memory, CPU and storage. Every level matches child elements by name and ignores
 * the rest, and the shared Decoder carries a conversion error back to the caller.
 */
#include "vim/types/host_runtime.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, HostNumericSensorInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "healthState") {
      // The health state is a nested description, not plain text, so it goes to the
      // ElementDescription overload.
      Read(d, c, out.healthState.emplace());
    } else if (n == "currentReading") {
      // Stored as sent: unitModifier is not applied here, and since the two elements may come in
      // either order, scaling has to wait until the whole sensor is read.
      out.currentReading = d.Int64(c);
    } else if (n == "unitModifier") {
      out.unitModifier = d.Int32(c);
    } else if (n == "baseUnits") {
      out.baseUnits = Decoder::Str(c);
    } else if (n == "rateUnits") {
      out.rateUnits = Decoder::Str(c);
    } else if (n == "sensorType") {
      out.sensorType = Decoder::Str(c);
    } else if (n == "id") {
      out.id = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostSystemHealthInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "numericSensorInfo") Append(d, c, out.numericSensorInfo);
  });
}

void Read(Decoder& d, pugi::xml_node node, HostHardwareElementInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "status") {
      Read(d, c, out.status.emplace());
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostHardwareStatusInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "storageStatusInfo") {
      // All three lists hold the same element type, so the component an entry describes is known
      // only from the list it is in.
      Append(d, c, out.storageStatusInfo);
    } else if (n == "memoryStatusInfo") {
      Append(d, c, out.memoryStatusInfo);
    } else if (n == "cpuStatusInfo") {
      Append(d, c, out.cpuStatusInfo);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HealthSystemRuntime& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "systemHealthInfo") {
      Read(d, c, out.systemHealthInfo.emplace());
    } else if (n == "hardwareStatusInfo") {
      Read(d, c, out.hardwareStatusInfo.emplace());
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostRuntimeInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "connectionState") {
      out.connectionState = Decoder::Str(c);
    } else if (n == "powerState") {
      out.powerState = Decoder::Str(c);
    } else if (n == "inMaintenanceMode") {
      out.inMaintenanceMode = d.Bool(c);
    } else if (n == "bootTime") {
      // A malformed time is reported through d, and DecodeInto then drops the entire property it
      // was decoding, not just this field.
      out.bootTime = d.DateTime(c);
    } else if (n == "healthSystemRuntime") {
      // A host that sends no health data leaves this unset, which differs from health data with
      // empty sensor lists.
      Read(d, c, out.healthSystemRuntime.emplace());
    }
  });
}

}  // namespace vmwp::vim::types
