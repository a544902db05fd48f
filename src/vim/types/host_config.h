// A host's `config` property (HostConfigInfo): the parts that are read —
// product, network, time zone and services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/common.h"
#include "vim/types/decoder.h"
#include "vim/types/host_network.h"

namespace vmwp::vim::types {

struct HostDateTimeSystemTimeZone {
  std::string key;
  std::string name;
  std::string description;  // a zone name such as "UTC" or "America/New_York"
  int32_t gmtOffset = 0;    // seconds east of UTC
};

struct HostDateTimeInfo {
  std::optional<HostDateTimeSystemTimeZone> timeZone;
  std::string systemClockProtocol;
};

struct HostService {
  std::string key;    // short name, such as TSM-SSH
  std::string label;  // human-readable name, such as SSH
  bool required = false;
  bool uninstallable = false;
  bool running = false;
  std::string policy;
};

struct HostServiceInfo {
  std::vector<HostService> service;
};

struct HostConfigInfo {
  std::optional<ManagedObjectReference> host;
  std::optional<AboutInfo> product;
  std::optional<HostNetworkInfo> network;
  std::optional<HostServiceInfo> service;
  std::optional<HostDateTimeInfo> dateTimeInfo;
};

void Read(Decoder& d, pugi::xml_node node, HostDateTimeSystemTimeZone& out);
void Read(Decoder& d, pugi::xml_node node, HostDateTimeInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostService& out);
void Read(Decoder& d, pugi::xml_node node, HostServiceInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostConfigInfo& out);

}  // namespace vmwp::vim::types
