/*
 * Holds the JSON tables for the tree of a server, its hosts and their virtual machines. Each table
 * names the members of one record, and nested records are reached through their own JsonRecord, so
 * a Server leads down to the NICs of a guest. ProductInfo and EndpointInfo are inlined: their keys
 * appear among those of the record that holds them, so a key added to either must not clash with a
 * key there.
 */
#include "resourceModel/vmware/server.h"

#include "resourceModel/vmware/inline_pointer.h"

namespace vmwp::resourceModel::vmware {

using json::Field;
using json::kOmitEmpty;

const json::Record<ProductInfo>& ProductInfo::JsonRecord() {
  static const json::Record<ProductInfo> r(Field("type", &ProductInfo::Type, kOmitEmpty),
                                           Field("version", &ProductInfo::Version, kOmitEmpty));
  return r;
}

const json::Record<HostInfo>& HostInfo::JsonRecord() {
  static const json::Record<HostInfo> r(Field("hostname", &HostInfo::Hostname),
                                        Field("network", &HostInfo::Network, kOmitEmpty));
  return r;
}

const json::Record<NIC>& NIC::JsonRecord() {
  // connected has no kOmitEmpty, so a disconnected NIC is written with an explicit false instead
  // of losing the key.
  static const json::Record<NIC> r(Field("name", &NIC::Name), Field("mac", &NIC::MAC),
                                   Field("connected", &NIC::Connected),
                                   Field("ip", &NIC::IP, kOmitEmpty));
  return r;
}

const json::Record<GuestInfo>& GuestInfo::JsonRecord() {
  static const json::Record<GuestInfo> r(
      Field("os", &GuestInfo::OS), Field("hostname", &GuestInfo::Hostname),
      Field("ip", &GuestInfo::IPAddress), Field("network", &GuestInfo::Network, kOmitEmpty));
  return r;
}

const json::Record<EndpointInfo>& EndpointInfo::JsonRecord() {
  // Once an EndpointInfo exists, hasAgent and monitored are written even when false, while empty
  // ids are left out.
  static const json::Record<EndpointInfo> r(
      Field("partnerId", &EndpointInfo::PartnerID, kOmitEmpty),
      Field("siteId", &EndpointInfo::SiteID, kOmitEmpty),
      Field("clientId", &EndpointInfo::ClientID, kOmitEmpty),
      Field("endpointId", &EndpointInfo::EndpointID, kOmitEmpty),
      Field("hasAgent", &EndpointInfo::HasAgent), Field("monitored", &EndpointInfo::Monitored));
  return r;
}

const json::Record<VirtualMachine>& VirtualMachine::JsonRecord() {
  // With a null Endpoint the object starts at uuid. Reading a key such as partnerId allocates the
  // EndpointInfo, and later endpoint keys fill that same object.
  static const json::Record<VirtualMachine> r(
      InlinePointer(&VirtualMachine::Endpoint), Field("uuid", &VirtualMachine::UUID),
      Field("name", &VirtualMachine::Name), Field("type", &VirtualMachine::Type),
      Field("locationId", &VirtualMachine::LocationID),
      Field("instanceUuid", &VirtualMachine::InstanceUUID), Field("state", &VirtualMachine::State),
      Field("details", &VirtualMachine::Details, kOmitEmpty));
  return r;
}

const json::Record<HostSystem>& HostSystem::JsonRecord() {
  // A host contains hosts through children, so this table refers to its own type. Building the
  // field must not call HostSystem::JsonRecord, because re-entering the initialisation of a static
  // is undefined behaviour.
  static const json::Record<HostSystem> r(
      InlinePointer(&HostSystem::Endpoint), json::Inline(&HostSystem::Product),
      Field("details", &HostSystem::Details, kOmitEmpty), Field("state", &HostSystem::State),
      Field("uuid", &HostSystem::UUID), Field("nodeName", &HostSystem::NodeName, kOmitEmpty),
      Field("children", &HostSystem::Children, kOmitEmpty),
      Field("virtualMachines", &HostSystem::VirtualMachines, kOmitEmpty));
  return r;
}

const json::Record<Server>& Server::JsonRecord() {
  static const json::Record<Server> r(
      json::Inline(&Server::Product), Field("uuid", &Server::UUID), Field("guid", &Server::GUID),
      Field("address", &Server::Address), Field("hosts", &Server::Hosts, kOmitEmpty),
      Field("isVCenter", &Server::IsVCenter));
  return r;
}

}  // namespace vmwp::resourceModel::vmware
