// The host-to-guest mapping as the platform's vmware data model describes
// it: a Server (an ESXi host or a vCenter) with its host systems, and the
// virtual machines running on each.
//
// Only the JSON form is fixed; C++ members mirror it field by field, in the
// order the keys are written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "resourceModel/vmware/types.h"

namespace vmwp::resourceModel::vmware {

struct ProductInfo {
  HostType Type;
  std::string Version;
  static const json::Record<ProductInfo>& JsonRecord();
};

struct HostInfo {
  std::string Hostname;
  NetworkMap Network;
  static const json::Record<HostInfo>& JsonRecord();
};

struct NIC {
  std::string Name;
  std::string MAC;
  bool Connected = false;
  std::vector<std::string> IP;
  static const json::Record<NIC>& JsonRecord();
};

struct GuestInfo {
  std::string OS;
  std::string Hostname;
  std::string IPAddress;
  std::vector<NIC> Network;
  static const json::Record<GuestInfo>& JsonRecord();
};

// Which platform endpoint a host or guest is; filled by the platform side,
// so its keys appear only when someone set it.
struct EndpointInfo {
  std::string PartnerID;
  std::string SiteID;
  std::string ClientID;
  std::string EndpointID;
  bool HasAgent = false;
  bool Monitored = false;
  static const json::Record<EndpointInfo>& JsonRecord();
};

struct VirtualMachine {
  std::shared_ptr<EndpointInfo> Endpoint;
  std::string UUID;
  std::string Name;
  std::string Type;
  std::string LocationID;
  std::string InstanceUUID;
  VMState State;
  std::optional<GuestInfo> Details;
  // The managed-object id (vm-42) the host's vm list refers to; never sent.
  std::string SelfName;
  static const json::Record<VirtualMachine>& JsonRecord();
};

struct HostSystem {
  std::shared_ptr<EndpointInfo> Endpoint;
  ProductInfo Product;
  std::optional<HostInfo> Details;
  HostState State;
  std::string UUID;
  std::string NodeName;
  std::vector<HostSystem> Children;
  std::vector<VirtualMachine> VirtualMachines;
  // Managed-object ids of the host's guests, to attach them; never sent.
  std::vector<std::string> VirtualMachineSelfNames;
  static const json::Record<HostSystem>& JsonRecord();
};

struct Server {
  ProductInfo Product;
  std::string UUID;
  std::string GUID;
  std::string Address;
  std::vector<HostSystem> Hosts;
  bool IsVCenter = false;
  static const json::Record<Server>& JsonRecord();
};

using Servers = std::vector<Server>;

}  // namespace vmwp::resourceModel::vmware
