// A virtual machine's `guest` property (GuestInfo), as the guest tools
// report it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/decoder.h"

namespace vmwp::vim::types {

struct NetIpConfigInfoIpAddress {
  std::string ipAddress;
  int32_t prefixLength = 0;
  std::string origin;
  std::string state;
};

struct NetIpConfigInfo {
  std::vector<NetIpConfigInfoIpAddress> ipAddress;
};

struct GuestNicInfo {
  std::string network;  // port-group name
  // Bare addresses without prefix lengths; those are found in ipConfig.
  std::vector<std::string> ipAddress;
  std::string macAddress;
  bool connected = false;
  int32_t deviceConfigId = 0;
  // Stays std::nullopt when the NIC had no ipConfig element, which differs from a present one that
  // lists no addresses.
  std::optional<NetIpConfigInfo> ipConfig;
};

struct GuestDiskInfo {
  std::string diskPath;
  // Remains 0 when not reported, so check it before dividing by it.
  int64_t capacity = 0;   // bytes
  int64_t freeSpace = 0;  // bytes
  std::string filesystemType;
};

// The strings are empty and the lists have no items for whatever the server left out.
struct GuestInfo {
  std::string toolsStatus;         // toolsOk, toolsNotInstalled, ...
  std::string toolsRunningStatus;  // guestToolsRunning, guestToolsNotRunning, ...
  std::string toolsVersionStatus2;
  std::string toolsVersion;
  std::string guestId;
  std::string guestFamily;
  std::string guestFullName;
  std::string hostName;
  std::string ipAddress;
  std::vector<GuestNicInfo> net;
  std::vector<GuestDiskInfo> disk;
  std::string guestState;
};

void Read(Decoder& d, pugi::xml_node node, NetIpConfigInfoIpAddress& out);
void Read(Decoder& d, pugi::xml_node node, NetIpConfigInfo& out);
void Read(Decoder& d, pugi::xml_node node, GuestNicInfo& out);
void Read(Decoder& d, pugi::xml_node node, GuestDiskInfo& out);
void Read(Decoder& d, pugi::xml_node node, GuestInfo& out);

}  // namespace vmwp::vim::types
