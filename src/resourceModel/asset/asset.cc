/*
 * Maps the asset structs to their JSON keys, one table per struct, each entry pairing a key with a
 * pointer to the member that holds its value. A table is a function-local static: C++ builds it
 * once, on the first call, even if threads race for it, and later calls return a reference to the
 * same const object. AssetCollection is the root, and the other records are reached through its
 * members. Entry order is key order in the output. The strings are what the receiver sees, so
 * renaming a member is harmless while changing a string changes the data sent.
 */
#include "resourceModel/asset/asset.h"

namespace vmwp::resourceModel::asset {

using json::Field;
using json::kOmitEmpty;

// All five entries carry kOmitEmpty, so a BIOS of which only the version is known is sent with the
// single key "version". Entries without that flag, as found in the tables below, are written
// whatever their value.
const json::Record<AssetBios>& AssetBios::JsonRecord() {
  static const json::Record<AssetBios> r(
      Field("product", &AssetBios::Product, kOmitEmpty),
      Field("manufacturer", &AssetBios::Manufacturer, kOmitEmpty),
      Field("version", &AssetBios::Version, kOmitEmpty),
      Field("serialNumber", &AssetBios::SerialNumber, kOmitEmpty),
      Field("smbiosVersion", &AssetBios::SmbiosVersion, kOmitEmpty));
  return r;
}

// SizeBytes is the one entry without kOmitEmpty, so a module of unknown size still sends
// "sizeBytes": 0. The two widths are numbers as well but do carry the flag. Their keys are all
// lower case, "totalwidth" and "datawidth", unlike "sizeBytes" and "partNumber"; that spelling is
// part of the format.
const json::Record<PhysicalMemory>& PhysicalMemory::JsonRecord() {
  using M = PhysicalMemory;
  static const json::Record<M> r(
      Field("manufacturer", &M::Manufacturer, kOmitEmpty),
      Field("serialNumber", &M::SerialNumber, kOmitEmpty), Field("sizeBytes", &M::SizeBytes),
      Field("ecc", &M::ECC, kOmitEmpty), Field("slot", &M::Slot, kOmitEmpty),
      Field("type", &M::Type, kOmitEmpty), Field("speed", &M::Speed, kOmitEmpty),
      Field("status", &M::Status, kOmitEmpty), Field("partNumber", &M::PartNumber, kOmitEmpty),
      Field("totalwidth", &M::TotalWidth, kOmitEmpty),
      Field("datawidth", &M::DataWidth, kOmitEmpty));
  return r;
}

// Strings and lists are dropped when empty. The two booleans, the two lease times, the interface
// index, the speed and the lease duration are always written, so a reader can't tell a false or 0
// that was measured from one that was never set.
const json::Record<AssetNetwork>& AssetNetwork::JsonRecord() {
  using N = AssetNetwork;
  // Single and list forms, such as "ipv4" and "ipv4List", are independent entries. Nothing here
  // derives one from the other: an adapter with only IPv4 set sends "ipv4" and no "ipv4List", so
  // whoever fills the struct must set both to send both.
  static const json::Record<N> r(
      Field("vendor", &N::Vendor, kOmitEmpty), Field("product", &N::Product, kOmitEmpty),
      Field("dhcpEnabled", &N::DhcpEnabled), Field("dhcpServer", &N::DhcpServer, kOmitEmpty),
      Field("dhcpServers", &N::DhcpServers, kOmitEmpty),
      Field("dhcpLeaseObtained", &N::DhcpLeaseObtained),
      Field("dhcpLeaseExpires", &N::DhcpLeaseExpires),
      Field("dnsServers", &N::DnsServers, kOmitEmpty), Field("ipEnabled", &N::IPEnabled),
      Field("ipv4", &N::IPv4, kOmitEmpty), Field("ipv4List", &N::IPv4List, kOmitEmpty),
      Field("ipv6", &N::IPv6, kOmitEmpty), Field("ipv6List", &N::IPv6List, kOmitEmpty),
      Field("subnetMask", &N::SubnetMask, kOmitEmpty),
      Field("subnetMasks", &N::SubnetMasks, kOmitEmpty),
      Field("defaultIPGateway", &N::DefaultIPGateway, kOmitEmpty),
      Field("defaultIPGateways", &N::DefaultIPGateways, kOmitEmpty),
      Field("macAddress", &N::MacAddress, kOmitEmpty),
      Field("winsPrimaryServer", &N::WinsPrimaryServer, kOmitEmpty),
      Field("winsSecondaryServer", &N::WinsSecondaryServer, kOmitEmpty),
      Field("logicalName", &N::LogicalName, kOmitEmpty),
      Field("interfaceIndex", &N::InterfaceIndex), Field("speed", &N::Speed),
      Field("version", &N::Version, kOmitEmpty),
      Field("ipv4IntfCname", &N::IPv4IntfCname, kOmitEmpty),
      Field("ipv4NtSign", &N::IPv4NtSign, kOmitEmpty),
      Field("ethMedoption", &N::EthMedoption, kOmitEmpty),
      Field("ethMedSubtype", &N::EthMedSubtype, kOmitEmpty),
      Field("dhcpDomainname", &N::DhcpDomainname, kOmitEmpty),
      Field("dhcpLeaseDuration", &N::DhcpLeaseDuration),
      Field("dhcpMsgType", &N::DhcpMsgType, kOmitEmpty),
      Field("dhcpRouters", &N::DhcpRouters, kOmitEmpty),
      Field("dhcpSubnetmask", &N::DhcpSubnetmask, kOmitEmpty));
  return r;
}

// Seven keys are written even when empty: product, version, installDate, servicePack,
// osInstalledDrive, buildNumber and installationType. A system without a service pack therefore
// sends "servicePack": "" rather than dropping the key. Adding kOmitEmpty to one of these would
// remove a key that is now present in each OS record.
const json::Record<AssetOs>& AssetOs::JsonRecord() {
  using O = AssetOs;
  static const json::Record<O> r(
      Field("product", &O::Product), Field("manufacturer", &O::Manufacturer, kOmitEmpty),
      Field("osLanguage", &O::OsLanguage, kOmitEmpty),
      Field("serialNumber", &O::SerialNumber, kOmitEmpty), Field("version", &O::Version),
      Field("installDate", &O::InstallDate), Field("type", &O::Type, kOmitEmpty),
      Field("arch", &O::Arch, kOmitEmpty), Field("servicePack", &O::ServicePack),
      Field("osInstalledDrive", &O::OsInstalledDrive), Field("buildNumber", &O::BuildNumber),
      Field("productID", &O::ProductID, kOmitEmpty),
      Field("productKey", &O::ProductKey, kOmitEmpty),
      Field("bootVolume", &O::BootVolume, kOmitEmpty), Field("bootMode", &O::BootMode, kOmitEmpty),
      Field("userName", &O::UserName, kOmitEmpty), Field("virMem", &O::VirMem, kOmitEmpty),
      Field("bitKerExt", &O::BitKerExt, kOmitEmpty),
      Field("bootDuration", &O::BootDuration, kOmitEmpty),
      Field("kernelVersion", &O::KernelVersion, kOmitEmpty),
      Field("releaseID", &O::ReleaseID, kOmitEmpty),
      Field("displayVersion", &O::DisplayVersion, kOmitEmpty),
      Field("installationType", &O::InstallationType));
  return r;
}

// The numeric entries have no flag and go out as 0 when unset. Version is the only string treated
// the same way; the other strings vanish when empty. The processor, core and logical processor
// counts are sent as they are stored, with no check that they agree.
const json::Record<AssetProcessor>& AssetProcessor::JsonRecord() {
  using P = AssetProcessor;
  static const json::Record<P> r(
      Field("product", &P::Product, kOmitEmpty),
      Field("numberOfProcessors", &P::NumberOfProcessors),
      Field("numberOfCores", &P::NumberOfCores), Field("clockSpeedMhz", &P::ClockSpeedMhz),
      Field("family", &P::Family), Field("manufacturer", &P::Manufacturer, kOmitEmpty),
      Field("processorType", &P::ProcessorType, kOmitEmpty),
      Field("serialNumber", &P::SerialNumber, kOmitEmpty), Field("level", &P::Level),
      Field("l2Cache", &P::L2Cache, kOmitEmpty), Field("l3Cache", &P::L3Cache, kOmitEmpty),
      Field("bootRom", &P::BootRom, kOmitEmpty),
      Field("numberOfLogicalProcessors", &P::NumberOfLogicalProcessors),
      Field("version", &P::Version));
  return r;
}

// SystemName, HypervisorName and SystemType are strings that stay in the output when empty, next
// to the always-written domainRole. ChassisTypes is an optional list without kOmitEmpty, so its
// key stays too, as null when no list was set, whereas the "chassis" string is dropped when empty.
const json::Record<AssetSystem>& AssetSystem::JsonRecord() {
  using S = AssetSystem;
  static const json::Record<S> r(
      Field("product", &S::Product, kOmitEmpty), Field("model", &S::Model, kOmitEmpty),
      Field("timeZone", &S::TimeZone, kOmitEmpty),
      Field("timeZoneDescription", &S::TimeZoneDescription, kOmitEmpty),
      Field("serialNumber", &S::SerialNumber, kOmitEmpty), Field("systemName", &S::SystemName),
      Field("category", &S::Category, kOmitEmpty), Field("domain", &S::Domain, kOmitEmpty),
      Field("domainRole", &S::DomainRole), Field("chassisTypes", &S::ChassisTypes),
      Field("chassis", &S::Chassis, kOmitEmpty), Field("hypervisorName", &S::HypervisorName),
      Field("timeZoneLocation", &S::TimeZoneLocation, kOmitEmpty),
      Field("systemType", &S::SystemType));
  return r;
}

// The member Name is sent as "serviceName", the one key here that differs from its member by more
// than the case of the first letter. Strings are dropped when empty; booleans and numbers are
// always written, so a service with exit code 0 states it explicitly.
const json::Record<Service>& Service::JsonRecord() {
  using S = Service;
  static const json::Record<S> r(
      Field("serviceName", &S::Name, kOmitEmpty), Field("displayName", &S::DisplayName, kOmitEmpty),
      Field("executablePath", &S::ExecutablePath, kOmitEmpty),
      Field("startupType", &S::StartupType, kOmitEmpty), Field("isNewService", &S::IsNewService),
      Field("serviceStatus", &S::ServiceStatus, kOmitEmpty),
      Field("logOnAs", &S::LogOnAs, kOmitEmpty), Field("stopEnableAction", &S::StopEnableAction),
      Field("delayedAutoStart", &S::DelayedAutoStart), Field("win32ExitCode", &S::Win32ExitCode),
      Field("serviceSpecificExitCode", &S::ServiceSpecificExitCode),
      Field("winServiceType", &S::WinServiceType));
  return r;
}

// With kOmitEmpty on all three entries, a license known only by its product name is sent without
// any ID or key entry.
const json::Record<SoftwareLicenses>& SoftwareLicenses::JsonRecord() {
  using L = SoftwareLicenses;
  static const json::Record<L> r(Field("productName", &L::ProductName, kOmitEmpty),
                                 Field("productID", &L::ProductID, kOmitEmpty),
                                 Field("productKey", &L::ProductKey, kOmitEmpty));
  return r;
}

// "deviceId" and "id" are separate keys, filled from DeviceID and ID. Note the spelling "deviceId"
// here against "productID" in the license record: the case of the last letter differs between
// records and has to be kept.
const json::Record<PCIDevice>& PCIDevice::JsonRecord() {
  using P = PCIDevice;
  static const json::Record<P> r(
      Field("deviceId", &P::DeviceID, kOmitEmpty), Field("deviceName", &P::DeviceName, kOmitEmpty),
      Field("vendorName", &P::VendorName, kOmitEmpty), Field("id", &P::ID, kOmitEmpty));
  return r;
}

// The keys of this record use underscores, as in "endpoint_id", while the other asset records use
// camel case. The three IDs are dropped when empty, but "reference_name" and "type" are always
// written, so even a default reference is not an empty object.
const json::Record<EndpointObjectReference>& EndpointObjectReference::JsonRecord() {
  using E = EndpointObjectReference;
  static const json::Record<E> r(
      Field("endpoint_id", &E::EndpointID, kOmitEmpty),
      Field("client_id", &E::ClientID, kOmitEmpty), Field("site_id", &E::SiteID, kOmitEmpty),
      Field("reference_name", &E::ReferenceName), Field("type", &E::Type));
  return r;
}

// Bios, Os and System are optionals and the hardware and software lists are vectors; all of them
// carry kOmitEmpty, so a part that was not collected leaves no key behind. By contrast
// "rolesFeatures" and "references" have no flag and are sent as null when unset.
const json::Record<AssetCollection>& AssetCollection::JsonRecord() {
  using A = AssetCollection;
  // The member Memory is sent as "physicalMemory". Both time stamps, friendlyName, gatewayStatus
  // and virtualType are written even if nobody set them, so an untouched collection still produces
  // these keys.
  static const json::Record<A> r(
      Field("createTimeUTC", &A::CreateTimeUTC), Field("agentInstalledUTC", &A::AgentInstalledUTC),
      Field("createdBy", &A::CreatedBy, kOmitEmpty), Field("name", &A::Name, kOmitEmpty),
      Field("type", &A::Type, kOmitEmpty), Field("endpointID", &A::EndpointID, kOmitEmpty),
      Field("partnerID", &A::PartnerID, kOmitEmpty), Field("clientID", &A::ClientID, kOmitEmpty),
      Field("siteID", &A::SiteID, kOmitEmpty), Field("regID", &A::RegID, kOmitEmpty),
      Field("friendlyName", &A::FriendlyName),
      Field("remoteAddress", &A::RemoteAddress, kOmitEmpty),
      Field("resourceType", &A::ResourceType, kOmitEmpty),
      Field("endpointType", &A::EndpointType, kOmitEmpty),
      Field("rolesFeatures", &A::RolesFeatures),
      Field("subResourceType", &A::SubResourceType, kOmitEmpty),
      Field("bios", &A::Bios, kOmitEmpty), Field("physicalMemory", &A::Memory, kOmitEmpty),
      Field("networks", &A::Networks, kOmitEmpty), Field("os", &A::Os, kOmitEmpty),
      Field("processors", &A::Processors, kOmitEmpty), Field("system", &A::System, kOmitEmpty),
      Field("services", &A::Services, kOmitEmpty),
      Field("softwareLicenses", &A::SoftwareLicenses, kOmitEmpty),
      Field("pciDevices", &A::PCIDevices, kOmitEmpty), Field("gatewayStatus", &A::GatewayStatus),
      Field("tags", &A::Tags, kOmitEmpty), Field("virtualType", &A::VirtualType),
      Field("references", &A::References));
  return r;
}

}  // namespace vmwp::resourceModel::asset
