// vSphere objects into mapping records: when guest details are believed,
// how virtual NICs make the MAC map, host conversion and the choice of the
// managed host among a vCenter's hosts.
#include "vmware/convert.h"

#include <gtest/gtest.h>

#include "vmware/host_index.h"
#include "vmware/vcenter_client.h"

namespace vmwp::vmware {
namespace {

namespace vt = vim::types;

// Builds vSphere objects by hand, runs the converters over them and compares the mapping records
// that come out; no server is involved. Vm, Nic and Host derive their strings from the id or
// arguments they are given, so a test can predict each converted field. The optional parts are
// emplaced before they are filled, and bare objects leave them unset to show that the converters
// cope with missing properties. For the managed host, the path runs from host systems through
// IndexEntry into a HostIndex and then to PickFromIndex.
vt::VirtualMachine Vm(const std::string& id, const std::string& power,
                      std::optional<std::string> tools) {
  vt::VirtualMachine vm;
  vm.self = {"VirtualMachine", id};
  vm.summary.emplace();
  vm.summary->runtime.emplace();
  vm.summary->runtime->powerState = power;
  vm.summary->config.emplace();
  vm.summary->config->name = "name-" + id;
  vm.summary->config->guestFullName = "Ubuntu Linux (64-bit)";
  vm.config.emplace();
  vm.config->uuid = "uuid-" + id;
  vm.config->locationId = "loc-" + id;
  vm.config->instanceUuid = "inst-" + id;
  // nullopt leaves the guest part unset, while an empty string still fills it with an empty tools
  // status. The two lead to different results: with the machine powered on, "" gives details and
  // nullopt gives none.
  if (tools) {
    vm.guest.emplace();
    vm.guest->toolsRunningStatus = *tools;
    vm.guest->guestFullName = "Ubuntu 22.04";
    vm.guest->hostName = "web";
    vm.guest->ipAddress = "10.0.0.9";
    vm.guest->net.push_back(
        {"VM Network", {"10.0.0.9", "fe80::9"}, "00:50:56:00:00:09", true, 4000, {}});
  }
  return vm;
}

TEST(ToVirtualMachines, GuestDetailsOnlyWhenToolsCanBeBelieved) {
  struct Case {
    std::string power;
    std::optional<std::string> tools;
    bool details;
  };
  // Details need both a powered-on machine and a guest part whose tools status is running,
  // executing scripts or empty. The last two rows keep the good tools status and change only the
  // power state, so the power check is tested on its own.
  const Case cases[] = {
      {"poweredOn", "guestToolsRunning", true},
      {"poweredOn", "guestToolsExecutingScripts", true},
      {"poweredOn", "", true},
      {"poweredOn", "guestToolsNotRunning", false},
      {"poweredOn", std::nullopt, false},
      {"poweredOff", "guestToolsRunning", false},
      {"suspended", "guestToolsRunning", false},
  };
  for (const Case& c : cases) {
    auto vms = toVirtualMachines({Vm("vm-1", c.power, c.tools)});
    ASSERT_EQ(vms.size(), 1u);
    EXPECT_EQ(vms[0].Details.has_value(), c.details) << c.power << " " << c.tools.value_or("-");
    // The record is also checked as JSON: missing details must drop the key altogether, since a
    // "details" key with a null value would still be found by this search.
    auto text = json::Marshal(vms[0]);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->find("\"details\"") != std::string::npos, c.details) << *text;
  }
}

TEST(ToVirtualMachines, FieldsComeFromSummaryConfigAndGuest) {
  auto vms = toVirtualMachines({Vm("vm-7", "poweredOn", "guestToolsRunning")});
  ASSERT_EQ(vms.size(), 1u);
  const auto& vm = vms[0];
  EXPECT_EQ(vm.Name, "name-vm-7");
  EXPECT_EQ(vm.Type, "Ubuntu Linux (64-bit)");
  EXPECT_EQ(vm.State, "poweredOn");
  EXPECT_EQ(vm.UUID, "uuid-vm-7");
  EXPECT_EQ(vm.LocationID, "loc-vm-7");
  EXPECT_EQ(vm.InstanceUUID, "inst-vm-7");
  EXPECT_EQ(vm.SelfName, "vm-7");
  ASSERT_TRUE(vm.Details);
  EXPECT_EQ(vm.Details->OS, "Ubuntu 22.04");
  EXPECT_EQ(vm.Details->Hostname, "web");
  EXPECT_EQ(vm.Details->IPAddress, "10.0.0.9");
  ASSERT_EQ(vm.Details->Network.size(), 1u);
  EXPECT_EQ(vm.Details->Network[0].Name, "VM Network");
  EXPECT_EQ(vm.Details->Network[0].MAC, "00:50:56:00:00:09");
  EXPECT_TRUE(vm.Details->Network[0].Connected);
  EXPECT_EQ(vm.Details->Network[0].IP, (std::vector<std::string>{"10.0.0.9", "fe80::9"}));

  // Only the reference is set, so the summary, config and guest are all unset. The converter must
  // still return one record, with empty strings and with SelfName taken from the reference.
  vt::VirtualMachine bare;
  bare.self = {"VirtualMachine", "vm-8"};
  auto empty = toVirtualMachines({bare});
  EXPECT_EQ(empty[0].Name, "");
  EXPECT_EQ(empty[0].UUID, "");
  EXPECT_EQ(empty[0].SelfName, "vm-8");
  EXPECT_FALSE(empty[0].Details);
}

// IPv6 addresses are attached only inside the IPv4 branch, because the IP configuration is created
// there; v6 values passed along with nullopt are dropped. An empty v4 string still creates the
// configuration, with an empty address in it.
vt::HostVirtualNic Nic(const std::string& mac, std::optional<std::string> v4,
                       std::vector<std::string> v6 = {}, const std::string& portgroup = "") {
  vt::HostVirtualNic nic;
  nic.portgroup = portgroup;
  nic.spec.mac = mac;
  if (v4) {
    nic.spec.ip.emplace();
    nic.spec.ip->ipAddress = *v4;
    if (!v6.empty()) {
      nic.spec.ip->ipV6Config.emplace();
      for (auto& a : v6) nic.spec.ip->ipV6Config->ipV6Address.push_back({a, 64, "", ""});
    }
  }
  return nic;
}

TEST(ParseNetworkMap, MergesByMacAndSkipsWhatHasNoAddress) {
  vt::HostNetworkInfo net;
  net.vnic = {
      Nic("aa", "10.0.0.1", {"fe80::1", "2001:db8::1"}),
      Nic("", "10.0.0.2"),      // no MAC: no entry
      Nic("bb", std::nullopt),  // no IP configuration: nothing
      Nic("cc", ""),            // no IPv4 address: nothing, not even an entry
      Nic("aa", "10.0.0.3"),    // same MAC: same entry
  };
  resourceModel::vmware::NetworkMap map = parseNetworkMap(net);
  // Comparing the whole map also proves that no key exists for "", "bb" or "cc"; looking up "aa"
  // alone would miss a stray empty entry.
  EXPECT_EQ(map, (resourceModel::vmware::NetworkMap{
                     {"aa", {"10.0.0.1", "fe80::1", "2001:db8::1", "10.0.0.3"}}}));
  EXPECT_TRUE(parseNetworkMap(std::nullopt).empty());
}

TEST(GetHostType, KnownProductsGetShortNames) {
  EXPECT_EQ(getHostType("VMware ESXi"), "ESXi");
  EXPECT_EQ(getHostType("VMware vCenter Server"), "vCenter");
  // "VMware ESX" is a prefix of "VMware ESXi", so a loose comparison could shorten it as well.
  // Names that are not known come back unchanged, the empty one included.
  EXPECT_EQ(getHostType("VMware ESX"), "VMware ESX");
  EXPECT_EQ(getHostType(""), "");
}

// The VM list is emplaced even when no names are passed, so such a host has an empty list, not an
// unset one. The product is fixed to an ESXi name, which the conversion shortens to "ESXi".
vt::HostSystem Host(const std::string& id, std::vector<vt::HostVirtualNic> vnics,
                    std::vector<std::string> vms = {}) {
  vt::HostSystem h;
  h.self = {"HostSystem", id};
  h.summary.emplace();
  h.summary->config.emplace();
  h.summary->config->name = "name-" + id;
  h.summary->runtime.emplace();
  h.summary->runtime->powerState = "poweredOn";
  h.summary->hardware.emplace();
  h.summary->hardware->uuid = "uuid-" + id;
  h.config.emplace();
  h.config->product.emplace();
  h.config->product->name = "VMware ESXi";
  h.config->product->version = "8.0.2";
  h.config->network.emplace();
  h.config->network->vnic = std::move(vnics);
  h.vm.emplace();
  for (auto& v : vms) h.vm->push_back({"VirtualMachine", v});
  return h;
}

TEST(ConvertHostSystems, FieldsAndVmNamesOnlyForTheVCenterVariant) {
  vt::HostSystem h = Host("host-1", {Nic("aa", "10.0.0.1")}, {"vm-1", "vm-2"});
  // The flag false means the host was not read through a vCenter: its two VM names must be left
  // out although the host carries them. The same host with true yields both, in their order.
  auto direct = convertHostSystems({h}, false);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].Product.Type, "ESXi");
  EXPECT_EQ(direct[0].Product.Version, "8.0.2");
  ASSERT_TRUE(direct[0].Details);
  EXPECT_EQ(direct[0].Details->Hostname, "name-host-1");
  EXPECT_EQ(direct[0].Details->Network.at("aa"), std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(direct[0].State, "poweredOn");
  EXPECT_EQ(direct[0].UUID, "uuid-host-1");
  EXPECT_TRUE(direct[0].VirtualMachineSelfNames.empty());
  EXPECT_EQ(convertHostSystems({h}, true)[0].VirtualMachineSelfNames,
            (std::vector<std::string>{"vm-1", "vm-2"}));

  vt::HostSystem bare;  // no property at all: details still there, empty
  auto converted = convertHostSystems({bare}, true);
  ASSERT_TRUE(converted[0].Details);
  EXPECT_EQ(converted[0].Details->Hostname, "");
  EXPECT_TRUE(converted[0].Product.Type.empty());
}

TEST(TransformToMap, LaterDuplicateWins) {
  // Three records share two ids. The third overwrites the first, so the map ends with two entries
  // and "vm-1" maps to the record named "second".
  std::vector<resourceModel::vmware::VirtualMachine> vms(3);
  vms[0].SelfName = "vm-1";
  vms[0].Name = "first";
  vms[1].SelfName = "vm-2";
  vms[2].SelfName = "vm-1";
  vms[2].Name = "second";
  auto map = transformToMap(vms);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("vm-1").Name, "second");
}

// The managed host's host systems, chosen from the index of a vCenter's
// host systems.
TEST(PickFromIndex, ByConfiguredAddressOnlyWhenThereIsAChoice) {
  // Entries are added in the order of the hosts, and the index is marked as a vCenter's. The
  // configured address is wrapped in an AddressMatch, which does the comparing.
  auto SelectManagedHosts = [](const std::vector<vt::HostSystem>& hs, const std::string& address) {
    HostIndex index;
    index.vcenter = true;
    for (const auto& h : hs) index.systems.push_back(IndexEntry(h));
    return PickFromIndex(index, util::AddressMatch(address));
  };
  auto idsOf = [](const std::vector<vim::ManagedObjectReference>& refs) {
    std::vector<std::string> out;
    for (auto& r : refs) out.push_back(r.value);
    return out;
  };
  // One host: kept without comparing.
  EXPECT_EQ(idsOf(SelectManagedHosts({Host("host-1", {Nic("aa", "10.0.0.1")})}, "10.9.9.9")),
            std::vector<std::string>{"host-1"});

  // With its network part removed, this host has no address to compare and must be passed over
  // without failing the search.
  vt::HostSystem noNetwork = Host("host-4", {});
  noNetwork.config->network.reset();
  vt::HostSystem console = Host("host-5", {Nic("ee", std::nullopt)});
  console.config->network->consoleVnic = {Nic("ff", "10.0.0.5")};
  const std::vector<vt::HostSystem> three = {
      Host("host-1", {Nic("aa", "10.0.0.1")}),
      Host("host-2", {Nic("bb", "10.0.0.20"), Nic("cc", "10.0.0.2")}),
      Host("host-3", {Nic("dd", "10.0.0.3")}),
      noNetwork,
      console,
  };
  EXPECT_EQ(idsOf(SelectManagedHosts(three, "10.0.0.2")), std::vector<std::string>{"host-2"});
  EXPECT_EQ(idsOf(SelectManagedHosts(three, "10.0.0.5")), std::vector<std::string>{"host-5"});
  // Exact comparison: a prefix is no match.
  EXPECT_TRUE(SelectManagedHosts(three, "10.0.0.").empty());
  // With several hosts and no match, the result is empty. There is no fall back to the first host,
  // unlike the single-host case above, where the same address is not compared at all.
  EXPECT_TRUE(SelectManagedHosts(three, "10.9.9.9").empty());
}

}  // namespace
}  // namespace vmwp::vmware
