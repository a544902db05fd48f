#include "registration/populate.h"

#include <string>

namespace vmwp::registration {

using resourceModel::agent::ProvisioningData;

void populateHostRegistrationObj(const vim::types::HostSystem& host, ProvisioningData& out) {
  auto& sys = out.SysInfo;
  sys.TimestampUTC = json::Time::Now();
  sys.EndpointType = kEndpointTypeEsxi;

  // vSphere always sends the summary, and its address may legitimately be
  // empty (a host no vCenter manages): take it as it is, so a folded record
  // never keeps another host's address.
  out.PublicIPAddress = host.summary ? host.summary->managementServerIp : std::string();

  if (host.summary && host.summary->config) {
    const auto& config = *host.summary->config;
    sys.HostName = config.name;
    if (config.product) {
      sys.OSType = config.product->osType;
      sys.OSName = config.product->fullName;
      sys.OSVersion = config.product->version;
    }
  }
  if (host.summary && host.summary->hardware) {
    sys.ProcessorType = host.summary->hardware->cpuModel;
    out.VMHostUUID = host.summary->hardware->uuid;
  }
  if (host.config && host.config->network) {
    for (const auto& pnic : host.config->network->pnic) {
      if (!pnic.mac.empty()) {
        sys.MACAddress = pnic.mac;
        break;
      }
    }
  }
  if (host.hardware) {
    // The system identity is part of every hardware answer; one without it
    // reads as empty values, as the API's own default would.
    const vim::types::HostSystemInfo info =
        host.hardware->systemInfo.value_or(vim::types::HostSystemInfo{});
    sys.BiosSerial = info.serialNumber;
    sys.VirtualMachineUUID = info.uuid;
    sys.SystemManufacturerRef = info.vendor;
    // The BIOS UUID is what the agent core keys hosts by, so it wins over
    // the summary's copy.
    out.VMHostUUID = info.uuid;
  }
}

void populateVCenterRegistrationObj(const vim::AboutInfo& about, ProvisioningData& out) {
  auto& sys = out.SysInfo;
  sys.TimestampUTC = json::Time::Now();
  sys.OSType = about.osType;
  sys.OSVersion = about.version;
  sys.HostName = about.fullName;
  sys.VirtualMachineUUID = about.instanceUuid;
  sys.SystemManufacturerRef = about.vendor;
  sys.EndpointType = kEndpointTypeVcenter;
}

}  // namespace vmwp::registration
