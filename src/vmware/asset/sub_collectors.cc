#include "vmware/asset/sub_collectors.h"

#include <cstdint>
#include <cstdlib>

#include "runtime/sprintf.h"
#include "util/host_values.h"

namespace vmwp::vmware::asset {

namespace ra = resourceModel::asset;
namespace vt = vim::types;

std::string HostSerialNumber(const vt::HostSystem& host) {
  if (!host.hardware || !host.hardware->systemInfo) return {};
  if (!host.hardware->systemInfo->serialNumber.empty()) {
    return host.hardware->systemInfo->serialNumber;
  }
  return util::GetSerialNumberFromOtherInfo(host.hardware->systemInfo);
}

ra::AssetBios CollectBIOSInfo(const vt::HostSystem& host) {
  ra::AssetBios bios;
  if (!host.hardware || !host.hardware->biosInfo) return bios;
  bios.Manufacturer = host.hardware->biosInfo->vendor;
  bios.Version = host.hardware->biosInfo->biosVersion;
  bios.SerialNumber = HostSerialNumber(host);
  return bios;
}

namespace {

// Only the management port group carries the address the platform reaches
// the host by; every other NIC is reported as not IP-enabled.
constexpr std::string_view kManagementPortGroup = "Management Network";

std::vector<ra::AssetNetwork> getHostVnicDetails(const std::vector<vt::HostVirtualNic>& nics) {
  std::vector<ra::AssetNetwork> out;
  for (const vt::HostVirtualNic& nic : nics) {
    ra::AssetNetwork& n = out.emplace_back();
    if (!nic.spec.ip || nic.spec.ip->ipAddress.empty()) continue;
    const vt::HostIpConfig& ip = *nic.spec.ip;
    n.Product = nic.device;
    n.DhcpEnabled = ip.dhcp;
    n.IPEnabled = nic.portgroup == kManagementPortGroup;
    n.IPv4 = ip.ipAddress;
    n.IPv4List = {ip.ipAddress};
    if (ip.ipV6Config) {
      for (const auto& a : ip.ipV6Config->ipV6Address) n.IPv6List.push_back(a.ipAddress);
      if (!n.IPv6List.empty()) n.IPv6 = n.IPv6List.front();
    }
    n.SubnetMask = ip.subnetMask;
    if (nic.spec.ipRouteSpec && nic.spec.ipRouteSpec->ipRouteConfig) {
      n.DefaultIPGateway = nic.spec.ipRouteSpec->ipRouteConfig->defaultGateway;
    }
    n.MacAddress = nic.spec.mac;
    n.LogicalName = nic.key;
  }
  return out;
}

}  // namespace

std::vector<ra::AssetNetwork> CollectNetworkData(const vt::HostSystem& host) {
  if (!host.config || !host.config->network) return {};
  auto out = getHostVnicDetails(host.config->network->vnic);
  if (out.empty()) out = getHostVnicDetails(host.config->network->consoleVnic);
  return out;
}

std::string timeZoneMinuteToHourStr(int minutes) {
  if (minutes == 0) return "+0000";
  const char* sign = minutes < 0 ? "-" : "+";
  const int abs = std::abs(minutes);
  return runtime::Sprintf("%s%02d%02d", sign, abs / 60, abs % 60);
}

std::optional<ra::AssetSystem> CollectSystemData(const vt::HostSystem& host) {
  if (!host.config) return std::nullopt;
  ra::AssetSystem s;
  if (host.hardware && host.hardware->systemInfo) {
    s.Product = host.hardware->systemInfo->vendor;
    s.Model = host.hardware->systemInfo->model;
  }
  if (host.config->dateTimeInfo && host.config->dateTimeInfo->timeZone) {
    const auto& tz = *host.config->dateTimeInfo->timeZone;
    // Seconds to whole minutes, truncated toward zero as the offset is
    // printed in hours and minutes only.
    s.TimeZone = timeZoneMinuteToHourStr(tz.gmtOffset / 60);
    s.TimeZoneDescription = tz.description;
  }
  s.SerialNumber = HostSerialNumber(host);
  if (host.summary && host.summary->config) s.SystemName = host.summary->config->name;
  return s;
}

std::vector<ra::PCIDevice> CollectPciDeviceInfo(const vt::HostSystem& host) {
  std::vector<ra::PCIDevice> out;
  if (!host.hardware) return out;
  for (const vt::HostPciDevice& d : host.hardware->pciDevice) {
    ra::PCIDevice& p = out.emplace_back();
    // The device ID is an unsigned 16-bit value the API sends as xsd:short;
    // it is reported as that signed number, so IDs from 0x8000 come out
    // negative, as consumers of this record expect.
    p.DeviceID = std::to_string(static_cast<int16_t>(static_cast<uint16_t>(d.deviceId)));
    p.DeviceName = d.deviceName;
    p.VendorName = d.vendorName;
    p.ID = d.id;
  }
  return out;
}

}  // namespace vmwp::vmware::asset
