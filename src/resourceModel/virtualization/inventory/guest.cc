/*
 * Describes a virtual machine and its parts to the JSON layer, and converts IP addresses between
 * text and a 16-byte form. Guest is the outermost record here, and its members lead to the
 * networks, disks, datastores and snapshots, each with a static table of its own. Addresses take
 * another path: the IP codec's Read calls IP::Parse and its Write calls IP::String. Text that does
 * not parse becomes an address with valid unset, not an error.
 */
#include "resourceModel/virtualization/inventory/guest.h"

#include <arpa/inet.h>

#include <cstring>

namespace vmwp::resourceModel::virtualization::inventory {

using json::Field;
using json::kOmitEmpty;

IP IP::Parse(std::string_view text) {
  IP ip;
  // inet_pton needs a NUL-terminated string, which a string_view does not promise, hence the copy.
  std::string s(text);
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    ip.bytes[10] = ip.bytes[11] = 0xff;
    // inet_pton stores the address in network byte order, so the four bytes are copied as they
    // are, without swapping.
    std::memcpy(ip.bytes + 12, &v4, 4);
    ip.valid = true;
  } else if (inet_pton(AF_INET6, s.c_str(), ip.bytes) == 1) {
    ip.valid = true;
  }
  // If neither form matched, valid is still false, and that flag is what String and the codec's
  // IsEmpty go by.
  return ip;
}

std::string IP::String() const {
  if (!valid) return "";
  static constexpr uint8_t kV4Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // INET6_ADDRSTRLEN covers the longest IPv6 text with its terminating NUL, so the buffer fits
  // both families.
  char buf[INET6_ADDRSTRLEN] = {};
  if (std::memcmp(bytes, kV4Prefix, sizeof kV4Prefix) == 0) {
    inet_ntop(AF_INET, bytes + 12, buf, sizeof buf);
  } else {
    inet_ntop(AF_INET6, bytes, buf, sizeof buf);
  }
  return buf;
}

const json::Record<LUN>& LUN::JsonRecord() {
  static const json::Record<LUN> r(Field("diskName", &LUN::DiskName, kOmitEmpty),
                                   Field("noOfPartition", &LUN::NoOfPartition, kOmitEmpty));
  return r;
}

const json::Record<Datastore>& Datastore::JsonRecord() {
  using D = Datastore;
  static const json::Record<D> r(Field("guid", &D::GUID, kOmitEmpty),
                                 Field("name", &D::Name, kOmitEmpty),
                                 Field("capacityInBytes", &D::CapacityInBytes, kOmitEmpty),
                                 Field("committedBytes", &D::CommittedBytes, kOmitEmpty),
                                 Field("uncommittedBytes", &D::UncommittedBytes, kOmitEmpty),
                                 Field("type", &D::Type, kOmitEmpty),
                                 Field("multipleHostAccess", &D::MultipleHostAccess, kOmitEmpty),
                                 Field("luns", &D::LUNs, kOmitEmpty));
  return r;
}

const json::Record<OS>& OS::JsonRecord() {
  // releaseID is written even when it is an empty string; the other keys disappear when empty.
  static const json::Record<OS> r(
      Field("name", &OS::Name, kOmitEmpty), Field("version", &OS::Version, kOmitEmpty),
      Field("buildNumber", &OS::BuildNumber, kOmitEmpty), Field("releaseID", &OS::ReleaseID));
  return r;
}

const json::Record<Memory>& Memory::JsonRecord() {
  using M = Memory;
  static const json::Record<M> r(Field("allocatedBytes", &M::AllocatedBytes, kOmitEmpty),
                                 Field("startupBytes", &M::StartupBytes, kOmitEmpty),
                                 Field("minimumBytes", &M::MinimumBytes, kOmitEmpty),
                                 Field("maximumBytes", &M::MaximumBytes, kOmitEmpty),
                                 Field("memoryType", &M::MemoryType, kOmitEmpty));
  return r;
}

const json::Record<Network>& Network::JsonRecord() {
  using N = Network;
  // ipv4 and ipv6 are separate lists of the same IP type, and nothing here checks the family, so
  // the code that fills a Network must put each address in the right one.
  static const json::Record<N> r(
      Field("macAddress", &N::MacAddress, kOmitEmpty), Field("ipv4", &N::IPv4, kOmitEmpty),
      Field("ipv6", &N::IPv6, kOmitEmpty), Field("ipEnabled", &N::IPEnabled),
      Field("portgroup", &N::PortGroup, kOmitEmpty), Field("vlanID", &N::VlanID, kOmitEmpty),
      Field("vswitchName", &N::VSwitchName, kOmitEmpty));
  return r;
}

const json::Record<Snapshot>& Snapshot::JsonRecord() {
  using S = Snapshot;
  // childSnapshots holds further Snapshot values, so a whole snapshot tree is described by this
  // one table. createTime, quiesced and replaySupported appear at each level, whatever their
  // value.
  static const json::Record<S> r(
      Field("name", &S::Name, kOmitEmpty), Field("description", &S::Description, kOmitEmpty),
      Field("id", &S::ID, kOmitEmpty), Field("createTime", &S::CreateTime),
      Field("childSnapshots", &S::ChildSnapshots, kOmitEmpty),
      Field("state", &S::State, kOmitEmpty), Field("quiesced", &S::Quiesced),
      Field("replaySupported", &S::ReplaySupported),
      Field("sizeInBytes", &S::SizeInBytes, kOmitEmpty));
  return r;
}

const json::Record<Disk>& Disk::JsonRecord() {
  static const json::Record<Disk> r(
      Field("diskPath", &Disk::DiskPath, kOmitEmpty),
      Field("capacityInBytes", &Disk::CapacityInBytes, kOmitEmpty),
      Field("consumptionInBytes", &Disk::ConsumptionInBytes, kOmitEmpty));
  return r;
}

const json::Record<Guest>& Guest::JsonRecord() {
  using G = Guest;
  // The two dependentTools members are strings, not flags, and are written even when empty.
  // snapshotsCount is a plain field that is not derived from either snapshot list, so whoever
  // changes the lists has to set it as well.
  static const json::Record<G> r(
      Field("instanceId", &G::InstanceID, kOmitEmpty),
      Field("partnerId", &G::PartnerID, kOmitEmpty), Field("clientId", &G::ClientID, kOmitEmpty),
      Field("siteId", &G::SiteID, kOmitEmpty), Field("endpointId", &G::EndpointID, kOmitEmpty),
      Field("guestName", &G::GuestName, kOmitEmpty),
      Field("machineName", &G::MachineName, kOmitEmpty),
      Field("friendlyName", &G::FriendlyName, kOmitEmpty),
      Field("vmState", &G::VMState, kOmitEmpty), Field("vmStatus", &G::VMStatus, kOmitEmpty),
      Field("vmUptimeSeconds", &G::VMUptimeSeconds, kOmitEmpty),
      Field("dependentToolsInstalled", &G::DependentToolsInstalled),
      Field("dependentToolsRunning", &G::DependentToolsRunning),
      Field("morefId", &G::MorefId, kOmitEmpty), Field("os", &G::OS, kOmitEmpty),
      Field("vmGeneration", &G::VMGeneration, kOmitEmpty),
      Field("networks", &G::Networks, kOmitEmpty), Field("memory", &G::Memory, kOmitEmpty),
      Field("noOfvCPU", &G::NoOfvCPU, kOmitEmpty), Field("datastores", &G::Datastores, kOmitEmpty),
      Field("vmpath", &G::VMPath, kOmitEmpty), Field("snapshots", &G::Snapshots, kOmitEmpty),
      Field("snapshotsList", &G::SnapshotsList, kOmitEmpty),
      Field("snapshotsCount", &G::SnapshotsCount, kOmitEmpty),
      Field("disks", &G::Disks, kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::virtualization::inventory

namespace vmwp::json {

runtime::Error Codec<resourceModel::virtualization::inventory::IP>::Read(const Value& v, IP& out) {
  // A JSON null counts as success and leaves out as it was, so a caller that reuses an IP keeps
  // its earlier address.
  if (v.IsNull()) return {};
  if (v.kind() != Value::Kind::kString) return TypeError(v, kName);
  // Only a wrong JSON type is an error. A string such as "unknown" succeeds and replaces out with
  // an invalid address, which String gives back as "".
  out = IP::Parse(v.AsString());
  return {};
}

}  // namespace vmwp::json
