// A host's network configuration (HostConfigInfo.network): virtual NICs with
// their addresses, physical NICs, standard and proxy switches, port groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/common.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::types {

// One IPv6 address of an adapter. The prefix is a bit count, unlike the dotted subnetMask of the
// IPv4 settings, where a length of 24 would be written 255.255.255.0.
struct HostIpConfigIpV6Address {
  std::string ipAddress;
  int32_t prefixLength = 0;
  std::string origin;
  std::string dadState;
};

// An empty address list and unset flags are separate facts: the vector cannot show whether
// addresses were omitted, but the optionals do show it for the flags.
struct HostIpConfigIpV6AddressConfiguration {
  std::vector<HostIpConfigIpV6Address> ipV6Address;
  std::optional<bool> autoConfigurationEnabled;
  std::optional<bool> dhcpV6Enabled;
};

// The IPv4 settings sit directly in the struct, with empty strings for omitted text; only the IPv6
// part can be absent as a whole.
struct HostIpConfig {
  bool dhcp = false;
  std::string ipAddress;
  std::string subnetMask;
  std::optional<HostIpConfigIpV6AddressConfiguration> ipV6Config;
};

struct HostIpRouteConfig {
  std::string defaultGateway;
  std::string gatewayDevice;
  std::string ipV6DefaultGateway;
  std::string ipV6GatewayDevice;
};

struct HostVirtualNicIpRouteSpec {
  std::optional<HostIpRouteConfig> ipRouteConfig;
};

// An mtu of 0 and empty strings mean that nothing was decoded for them, while ip and ipRouteSpec
// are optional, so test them before dereferencing.
struct HostVirtualNicSpec {
  std::optional<HostIpConfig> ip;
  std::string mac;
  std::string portgroup;
  int32_t mtu = 0;
  std::optional<HostVirtualNicIpRouteSpec> ipRouteSpec;
};

// portgroup occurs here and again inside spec. The two are decoded independently and neither is
// copied to the other, so one can be empty while the other is set.
struct HostVirtualNic {
  std::string device;
  std::string key;
  std::string portgroup;
  HostVirtualNicSpec spec;
};

struct PhysicalNic {
  std::string key;
  std::string device;
  std::string pci;
  std::string driver;
  std::string mac;
};

struct HostVirtualSwitch {
  std::string name;
  std::string key;
  int32_t numPorts = 0;
  int32_t mtu = 0;
  std::vector<std::string> portgroup;  // port-group keys
  std::vector<std::string> pnic;       // physical-NIC keys
};

// Unlike HostVirtualSwitch, it has no port-group list; its uplink ports are kept as key and value
// pairs.
struct HostProxySwitch {
  std::string dvsUuid;
  std::string dvsName;
  std::string key;
  std::vector<KeyValue> uplinkPort;
  std::vector<std::string> pnic;  // physical-NIC keys
};

struct HostPortGroupSpec {
  std::string name;
  int32_t vlanId = 0;
  std::string vswitchName;
};

struct HostPortGroup {
  std::string key;
  std::string vswitch;
  HostPortGroupSpec spec;
};

// The lists refer to each other by key strings, not pointers: an entry of HostVirtualSwitch::pnic
// is looked up by comparing it with PhysicalNic::key. Copying or moving this struct therefore
// breaks no links.
struct HostNetworkInfo {
  std::vector<HostVirtualSwitch> vswitch;
  std::vector<HostProxySwitch> proxySwitch;
  std::vector<HostPortGroup> portgroup;
  std::vector<PhysicalNic> pnic;
  std::vector<HostVirtualNic> vnic;
  std::vector<HostVirtualNic> consoleVnic;
};

void Read(Decoder& d, pugi::xml_node node, HostIpConfigIpV6Address& out);
void Read(Decoder& d, pugi::xml_node node, HostIpConfigIpV6AddressConfiguration& out);
void Read(Decoder& d, pugi::xml_node node, HostIpConfig& out);
void Read(Decoder& d, pugi::xml_node node, HostIpRouteConfig& out);
void Read(Decoder& d, pugi::xml_node node, HostVirtualNicIpRouteSpec& out);
void Read(Decoder& d, pugi::xml_node node, HostVirtualNicSpec& out);
void Read(Decoder& d, pugi::xml_node node, HostVirtualNic& out);
void Read(Decoder& d, pugi::xml_node node, PhysicalNic& out);
void Read(Decoder& d, pugi::xml_node node, HostVirtualSwitch& out);
void Read(Decoder& d, pugi::xml_node node, HostProxySwitch& out);
void Read(Decoder& d, pugi::xml_node node, HostPortGroupSpec& out);
void Read(Decoder& d, pugi::xml_node node, HostPortGroup& out);
void Read(Decoder& d, pugi::xml_node node, HostNetworkInfo& out);

}  // namespace vmwp::vim::types
