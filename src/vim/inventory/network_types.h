// Network managed objects as the virtual-switch inventory reads them: any
// network (standard port group, opaque network, distributed port group) and
// the distributed port group with its configuration and tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::inventory {

// NetworkSummary and its subtypes (OpaqueNetworkSummary, ...), whose name
// `type` keeps.
struct NetworkSummary {
  std::string type;
  std::optional<ManagedObjectReference> network;
  std::string name;
  bool accessible = false;
  std::string ipPoolName;
  int32_t ipPoolId = 0;
};

// A tag of a managed entity; distributed switches mark their uplink port
// groups with one (key "SYSTEM/DVS.UPLINKPG").
struct Tag {
  std::string key;
};

struct DVPortgroupConfigInfo {
  std::string key;
  std::string name;
  int32_t numPorts = 0;
  std::optional<ManagedObjectReference> distributedVirtualSwitch;
  std::string description;
  std::string type;  // earlyBinding, lateBinding, ephemeral
  std::string backingType;
  // Set by newer servers on the switch's uplink port group.
  std::optional<bool> uplink;
};

struct Network {
  ManagedObjectReference self;
  std::optional<std::string> name;
  std::optional<NetworkSummary> summary;
  std::optional<std::vector<ManagedObjectReference>> host;
};

struct DistributedVirtualPortgroup {
  ManagedObjectReference self;
  std::optional<std::string> name;
  std::optional<NetworkSummary> summary;
  std::optional<std::vector<ManagedObjectReference>> host;
  std::optional<DVPortgroupConfigInfo> config;
  std::optional<std::string> key;
  std::optional<std::vector<Tag>> tag;
};

void Read(types::Decoder& d, pugi::xml_node node, NetworkSummary& out);
void Read(types::Decoder& d, pugi::xml_node node, Tag& out);
void Read(types::Decoder& d, pugi::xml_node node, DVPortgroupConfigInfo& out);

// Paths: name, summary, host.
runtime::Error SetProperty(Network& network, std::string_view path, pugi::xml_node val);
// Paths: name, summary, host, config, key, tag.
runtime::Error SetProperty(DistributedVirtualPortgroup& portgroup, std::string_view path,
                           pugi::xml_node val);

}  // namespace vmwp::vim::inventory
