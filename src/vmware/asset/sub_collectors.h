// The parts of an asset record that come from the host system alone: BIOS,
// network interfaces, system identity with the time zone, PCI devices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "resourceModel/asset/asset.h"
#include "vim/types/host.h"

namespace vmwp::vmware::asset {

// Always a record; filled from hardware.biosInfo when present.
resourceModel::asset::AssetBios CollectBIOSInfo(const vim::types::HostSystem& host);

// One entry per VMkernel NIC, or per console NIC when the host has no
// VMkernel NIC entries; empty without config.network.
std::vector<resourceModel::asset::AssetNetwork> CollectNetworkData(
    const vim::types::HostSystem& host);

// Absent without config.
std::optional<resourceModel::asset::AssetSystem> CollectSystemData(
    const vim::types::HostSystem& host);

// One entry per hardware.pciDevice, in order.
std::vector<resourceModel::asset::PCIDevice> CollectPciDeviceInfo(
    const vim::types::HostSystem& host);

// "+0530", "-0030", "+0000" for an offset in whole minutes east of UTC.
std::string timeZoneMinuteToHourStr(int minutes);

// hardware.systemInfo.serialNumber, else the host's service tag.
std::string HostSerialNumber(const vim::types::HostSystem& host);

}  // namespace vmwp::vmware::asset
