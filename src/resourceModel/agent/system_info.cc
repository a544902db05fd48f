/*
 * Binds the members of SystemInfo to their JSON keys in one table, which is built on first use and
 * shared by reference afterwards.
 */
#include "resourceModel/agent/system_info.h"

namespace vmwp::resourceModel::agent {

const json::Record<SystemInfo>& SystemInfo::JsonRecord() {
  using S = SystemInfo;
  // No field is given an omit flag, and that is what keeps empty values in the output. The key
  // spellings follow no single pattern ("timestamp_utc", "processorid", "osType"), so a key can't
  // be derived from its member's name.
  static const json::Record<S> r(
      json::Field("timestamp_utc", &S::TimestampUTC), json::Field("osType", &S::OSType),
      json::Field("osName", &S::OSName), json::Field("osVersion", &S::OSVersion),
      json::Field("osSerialNumber", &S::OSSerialNumber), json::Field("hostName", &S::HostName),
      json::Field("macAddress", &S::MACAddress), json::Field("processorid", &S::ProcessorID),
      json::Field("processorType", &S::ProcessorType),
      json::Field("hardDriveSerialNumber", &S::HardDriveSerialNumber),
      json::Field("memory", &S::Memory), json::Field("motherboardAdapter", &S::MotherboardAdapter),
      json::Field("cdromSerial", &S::CDROMSerial),
      json::Field("logicalDiskVolumeSerialNumber", &S::LogicalDiskVolumeSerialNumber),
      json::Field("biosSerial", &S::BiosSerial),
      json::Field("virtualMachineIdentity", &S::VirtualMachineUUID),
      json::Field("systemManufacturerReference", &S::SystemManufacturerRef),
      json::Field("mode", &S::Mode), json::Field("endpointType", &S::EndpointType));
  return r;
}

}  // namespace vmwp::resourceModel::agent
