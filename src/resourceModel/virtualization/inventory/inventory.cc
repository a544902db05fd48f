/*
 * Describes the inventory of a virtualization host to the JSON layer: the host, its virtual
 * switches, storage and cluster, and the guests that go with it. The tables form a tree with
 * Inventory at the root, Host below it, and switches, storage and cluster below that. Each
 * JsonRecord builds its table once, on first use, and returns the same object from then on, so the
 * tables can be asked for in any order. The code holds no other state and computes no values; it
 * only ties keys to members.
 */
#include "resourceModel/virtualization/inventory/inventory.h"

namespace vmwp::resourceModel::virtualization::inventory {

using json::Field;
using json::kOmitEmpty;

const json::Record<ISCSI>& ISCSI::JsonRecord() {
  // The status and the list of LUNs belong to one target, so several targets appear as several
  // ISCSI entries in Storage, each with its own list.
  static const json::Record<ISCSI> r(Field("targetName", &ISCSI::TargetName, kOmitEmpty),
                                     Field("status", &ISCSI::Status, kOmitEmpty),
                                     Field("luns", &ISCSI::LUNs, kOmitEmpty));
  return r;
}

const json::Record<Storage>& Storage::JsonRecord() {
  // The key is spelled "iSCSIs", with a small first letter and a capital S, unlike the member
  // name; keys have to be kept exactly as written here.
  static const json::Record<Storage> r(Field("iSCSIs", &Storage::ISCSIs, kOmitEmpty),
                                       Field("datastores", &Storage::Datastores, kOmitEmpty));
  return r;
}

const json::Record<PhysicalNIC>& PhysicalNIC::JsonRecord() {
  using P = PhysicalNIC;
  // "ifindex" and "mac" are all lower case although the members are IfIndex and MAC, so a key
  // cannot be worked out from its member's name.
  static const json::Record<P> r(
      Field("key", &P::Key, kOmitEmpty), Field("name", &P::Name, kOmitEmpty),
      Field("mac", &P::MAC, kOmitEmpty), Field("description", &P::Description, kOmitEmpty),
      Field("ifindex", &P::IfIndex, kOmitEmpty), Field("linkSpeed", &P::LinkSpeed, kOmitEmpty),
      Field("status", &P::Status, kOmitEmpty), Field("teamName", &P::TeamName, kOmitEmpty),
      Field("teamingMode", &P::TeamingMode, kOmitEmpty),
      Field("loadBalancingMode", &P::LoadBalancingMode, kOmitEmpty));
  return r;
}

const json::Record<PortGroup>& PortGroup::JsonRecord() {
  static const json::Record<PortGroup> r(Field("key", &PortGroup::Key, kOmitEmpty),
                                         Field("name", &PortGroup::Name, kOmitEmpty));
  return r;
}

const json::Record<Uplink>& Uplink::JsonRecord() {
  static const json::Record<Uplink> r(Field("key", &Uplink::Key, kOmitEmpty),
                                      Field("value", &Uplink::Value, kOmitEmpty));
  return r;
}

const json::Record<UplinkPortGroup>& UplinkPortGroup::JsonRecord() {
  // Uplinks sit one level deeper than port groups: a switch lists its uplink port groups, and each
  // of those lists key and value pairs.
  static const json::Record<UplinkPortGroup> r(
      Field("name", &UplinkPortGroup::Name, kOmitEmpty),
      Field("uplinks", &UplinkPortGroup::Uplinks, kOmitEmpty));
  return r;
}

const json::Record<VirtualSwitch>& VirtualSwitch::JsonRecord() {
  using V = VirtualSwitch;
  // The table has no key that is sure to be present, so a switch with nothing filled in yields an
  // object without members. allowManagementOS may be absent too, which a consumer has to tell
  // apart from an explicit value.
  static const json::Record<V> r(Field("type", &V::Type, kOmitEmpty),
                                 Field("name", &V::Name, kOmitEmpty),
                                 Field("physicalNICs", &V::PhysicalNICs, kOmitEmpty),
                                 Field("portGroups", &V::PortGroups, kOmitEmpty),
                                 Field("uplinkPortGroups", &V::UplinkPortGroups, kOmitEmpty),
                                 Field("allowManagementOS", &V::AllowManagementOS, kOmitEmpty));
  return r;
}

const json::Record<ClusterState>& ClusterState::JsonRecord() {
  // ClusterState and ClusterNode use the same two keys but are separate records, listed under
  // "states" and "nodes" in Cluster; a key added to one does not show up in the other.
  static const json::Record<ClusterState> r(Field("name", &ClusterState::Name, kOmitEmpty),
                                            Field("state", &ClusterState::State, kOmitEmpty));
  return r;
}

const json::Record<ClusterNode>& ClusterNode::JsonRecord() {
  static const json::Record<ClusterNode> r(Field("name", &ClusterNode::Name, kOmitEmpty),
                                           Field("state", &ClusterNode::State, kOmitEmpty));
  return r;
}

const json::Record<CSV>& CSV::JsonRecord() {
  // The key here is "hostname" in lower case, while the host monitoring record uses "hostName".
  static const json::Record<CSV> r(Field("name", &CSV::Name, kOmitEmpty),
                                   Field("capacityInBytes", &CSV::CapacityInBytes, kOmitEmpty),
                                   Field("freeSpaceInBytes", &CSV::FreeSpaceInBytes, kOmitEmpty),
                                   Field("hostname", &CSV::Hostname, kOmitEmpty));
  return r;
}

const json::Record<Cluster>& Cluster::JsonRecord() {
  using C = Cluster;
  // haEnabled, dpmEnabled, drsEnabled and totalVmotions have no kOmitEmpty, so they are written
  // for each cluster, whether or not they hold anything but the default. The remaining keys vanish
  // when empty, so a missing "drsBehaviour" next to a present "drsEnabled" is a normal record.
  static const json::Record<C> r(
      Field("dataCenterName", &C::DataCenterName, kOmitEmpty), Field("name", &C::Name, kOmitEmpty),
      Field("haEnabled", &C::HAEnabled), Field("failOverLevel", &C::FailOverLevel, kOmitEmpty),
      Field("hostMonitoring", &C::HostMonitoring, kOmitEmpty),
      Field("vmMonitoring", &C::VMMonitoring, kOmitEmpty), Field("dpmEnabled", &C::DPMEnabled),
      Field("drsEnabled", &C::DRSEnabled), Field("drsBehaviour", &C::DRSBehaviour, kOmitEmpty),
      Field("vMotionRate", &C::VMotionRate, kOmitEmpty), Field("totalVmotions", &C::TotalVmotions),
      Field("evcMode", &C::EVCMode, kOmitEmpty), Field("states", &C::States, kOmitEmpty),
      Field("quorumPolicy", &C::QuorumPolicy, kOmitEmpty), Field("nodes", &C::Nodes, kOmitEmpty),
      Field("csvs", &C::CSVs, kOmitEmpty));
  return r;
}

const json::Record<Host>& Host::JsonRecord() {
  // Every part of the host is optional in the output; a host outside a cluster, for example, can
  // leave the cluster member empty and the key is dropped.
  static const json::Record<Host> r(
      Field("name", &Host::Name, kOmitEmpty), Field("uuid", &Host::UUID, kOmitEmpty),
      Field("virtualSwitches", &Host::VirtualSwitches, kOmitEmpty),
      Field("storage", &Host::Storage, kOmitEmpty), Field("cluster", &Host::Cluster, kOmitEmpty));
  return r;
}

const json::Record<Inventory>& Inventory::JsonRecord() {
  using I = Inventory;
  // The root table holds the identifiers once for the whole inventory, spelled "partnerId",
  // "siteId", "clientId" and "endpointId" as in the Guest table. Guests are listed beside the host
  // and not inside it, so a consumer links the two by their shared Inventory.
  static const json::Record<I> r(
      Field("createTimeUTC", &I::CreateTimeUTC, kOmitEmpty),
      Field("partnerId", &I::PartnerID, kOmitEmpty), Field("siteId", &I::SiteID, kOmitEmpty),
      Field("clientId", &I::ClientID, kOmitEmpty), Field("endpointId", &I::EndpointID, kOmitEmpty),
      Field("hostType", &I::HostType, kOmitEmpty), Field("host", &I::Host, kOmitEmpty),
      Field("guests", &I::Guests, kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::virtualization::inventory
