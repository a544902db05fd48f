// The plain value kinds of the vmware data model. They are texts on the
// wire; the names say which vocabulary a field draws from.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vmwp::resourceModel::vmware {

// "ESXi", "vCenter", or the product name a host reports.
using HostType = std::string;
// A vSphere host power state: poweredOn, poweredOff, standBy, unknown.
using HostState = std::string;
// A vSphere virtual-machine power state: poweredOn, poweredOff, suspended.
using VMState = std::string;
using EventType = std::string;
// MAC address to the IP addresses behind it.
using NetworkMap = std::map<std::string, std::vector<std::string>>;

inline constexpr const char* kHostTypeESXi = "ESXi";
inline constexpr const char* kHostTypeVCenter = "vCenter";
inline constexpr const char* kPoweredOn = "poweredOn";
inline constexpr const char* kPoweredOff = "poweredOff";

}  // namespace vmwp::resourceModel::vmware
