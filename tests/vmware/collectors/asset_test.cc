// The asset record from a host system alone: its JSON key by key, the
// time-zone text, PCI ids as signed 16-bit numbers, the serial number from
// the service tag, the NICs and their console fallback.
#include "vmware/asset/asset.h"

#include <gtest/gtest.h>

#include "logger/log_capture.h"
#include "record_json.h"
#include "vmware/asset/sub_collectors.h"

namespace vmwp::vmware::asset {
namespace {

namespace vt = vim::types;

vt::HostVirtualNic Nic(std::string device, std::string portgroup, std::string ip) {
  vt::HostVirtualNic n;
  n.device = device;
  n.key = "key-" + device;
  n.portgroup = portgroup;
  n.spec.mac = "00:50:56:00:00:0" + device.substr(3);
  if (!ip.empty()) {
    n.spec.ip.emplace();
    n.spec.ip->ipAddress = ip;
    n.spec.ip->subnetMask = "255.255.255.0";
  }
  return n;
}

// The three vendors differ on purpose (Intel for the hardware, VMware for the product, Dell for
// the system), so a value taken from the wrong section shows in the record. No serial number is
// set in systemInfo, which forces the lookup in the service tags.
vt::HostSystem FullHost() {
  vt::HostSystem h;
  auto& summary = h.summary.emplace();
  summary.config.emplace().name = "esx1.local";
  auto& hw = summary.hardware.emplace();
  hw.vendor = "Intel";
  hw.uuid = "hw-uuid";
  hw.memorySize = 34359738368;
  hw.cpuModel = "Xeon";
  hw.cpuMhz = 2600;
  hw.numCpuPkgs = 2;
  hw.numCpuCores = 16;
  hw.numCpuThreads = 32;

  auto& config = h.config.emplace();
  auto& product = config.product.emplace();
  product.name = "VMware ESXi";
  product.vendor = "VMware, Inc.";
  product.version = "8.0.2";
  product.build = "22380479";
  auto& net = config.network.emplace();
  net.vnic.push_back(Nic("vmk0", "Management Network", "10.0.0.5"));
  // back() is vmk0 only until the next push_back, so its IPv6 addresses and gateway have to be set
  // before vmk1 is added. On vmk1 spec.ip is unset and could not be dereferenced.
  net.vnic.back().spec.ip->ipV6Config.emplace().ipV6Address = {{"fe80::1", 64, "", ""},
                                                               {"2001:db8::5", 64, "", ""}};
  net.vnic.back().spec.ipRouteSpec.emplace().ipRouteConfig.emplace().defaultGateway = "10.0.0.1";
  // Without an address this NIC still gets an entry in the record, but one with neither product,
  // port group nor MAC.
  net.vnic.push_back(Nic("vmk1", "vMotion", ""));
  config.dateTimeInfo.emplace().timeZone.emplace();
  // In seconds: 19800 / 60 is 330 minutes, written as +0530.
  config.dateTimeInfo->timeZone->gmtOffset = 19800;
  config.dateTimeInfo->timeZone->description = "Asia/Kolkata";
  // The fifth value is the running flag. It is set for one service and clear for the other, so
  // both "running" and "stopped" appear in the record.
  config.service.emplace().service = {{"TSM-SSH", "SSH", false, false, true, "on"},
                                      {"ntpd", "NTP Daemon", false, false, false, "off"}};

  auto& hardware = h.hardware.emplace();
  auto& si = hardware.systemInfo.emplace();
  si.vendor = "Dell Inc.";
  si.model = "PowerEdge R640";
  // Both entries are service tags, and the first holds a filler text that must be passed over.
  // ABC1234 then appears twice in the record, under bios and under system.
  si.otherIdentifyingInfo = {
      {"To be filled by O.E.M.", vt::ElementDescription{"ServiceTag", "", ""}},
      {"ABC1234", vt::ElementDescription{"ServiceTag", "", ""}}};
  auto& bios = hardware.biosInfo.emplace();
  bios.vendor = "Dell";
  bios.biosVersion = "2.1";
  // Device ids are printed as signed decimal numbers: 0x10FB becomes 4347, and -32768 + 13 becomes
  // -32755, which has the same 16 bits as 0x800D.
  hardware.pciDevice = {{"0000:01:00.0", 0, 0x8086, 0x10FB, 0, 0, "Intel", "82599"},
                        {"0000:02:00.0", 0, 0x8086, -32768 + 0x0D, 0, 0, "Intel", "x"}};
  return h;
}

// The null session leaves the host value as the only source of data. SetAttribute has to come
// before GetData, as it hands over the host that the record describes.
TEST(AssetRecord, FullHostKeyByKey) {
  auto log = logger::testing::CaptureLog("asset-unit");
  auto c = NewAsset(log.log);
  model::Host host;
  host.Address = "10.0.0.5";
  c->SetAttribute(runtime::Context::Background(), nullptr, host, FullHost(), {});
  model::Payload p = c->GetData("tx-1");
  ASSERT_TRUE(p.error.ok());
  // The whole text is compared, so the order of the keys and the choice of which empty values are
  // written are part of the check. The processor's serialNumber is the hardware uuid, not the
  // service tag, and ipv6 repeats the first entry of ipv6List.
  EXPECT_EQ(vmware::testing::WithoutNow(p.json),
            R"({"isVCenter":false,"agentInstalledUTC":"0001-01-01T00:00:00Z",)"
            R"("createdBy":"/agent/plugin/vmware","name":"asset","type":"assetCollection",)"
            R"("friendlyName":"","resourceType":"Server","rolesFeatures":null,)"
            R"("subResourceType":"Physical",)"
            R"("bios":{"manufacturer":"Dell","version":"2.1","serialNumber":"ABC1234"},)"
            R"("physicalMemory":[{"sizeBytes":34359738368}],)"
            R"("networks":[{"product":"vmk0","dhcpEnabled":false,)"
            R"("dhcpLeaseObtained":"0001-01-01T00:00:00Z",)"
            R"("dhcpLeaseExpires":"0001-01-01T00:00:00Z","ipEnabled":true,)"
            R"("ipv4":"10.0.0.5","ipv4List":["10.0.0.5"],"ipv6":"fe80::1",)"
            R"("ipv6List":["fe80::1","2001:db8::5"],"subnetMask":"255.255.255.0",)"
            R"("defaultIPGateway":"10.0.0.1","macAddress":"00:50:56:00:00:00",)"
            R"("logicalName":"key-vmk0","interfaceIndex":0,"speed":0,"dhcpLeaseDuration":0},)"
            R"({"dhcpEnabled":false,"dhcpLeaseObtained":"0001-01-01T00:00:00Z",)"
            R"("dhcpLeaseExpires":"0001-01-01T00:00:00Z","ipEnabled":false,)"
            R"("interfaceIndex":0,"speed":0,"dhcpLeaseDuration":0}],)"
            R"("os":{"product":"VMware ESXi","manufacturer":"VMware, Inc.","version":"8.0.2",)"
            R"("installDate":"0001-01-01T00:00:00Z","type":"vmware esxi","servicePack":"",)"
            R"("osInstalledDrive":"","buildNumber":"22380479","installationType":""},)"
            R"("processors":[{"product":"Xeon","numberOfProcessors":2,"numberOfCores":16,)"
            R"("clockSpeedMhz":2600,"family":0,"manufacturer":"Intel","serialNumber":"hw-uuid",)"
            R"("level":0,"numberOfLogicalProcessors":32,"version":""}],)"
            R"("system":{"product":"Dell Inc.","model":"PowerEdge R640","timeZone":"+0530",)"
            R"("timeZoneDescription":"Asia/Kolkata","serialNumber":"ABC1234",)"
            R"("systemName":"esx1.local","domainRole":0,"chassisTypes":null,)"
            R"("hypervisorName":"","systemType":""},)"
            R"("services":[{"serviceName":"TSM-SSH","displayName":"SSH","isNewService":false,)"
            R"("serviceStatus":"running","stopEnableAction":false,"delayedAutoStart":false,)"
            R"("win32ExitCode":0,"serviceSpecificExitCode":0,"winServiceType":0},)"
            R"({"serviceName":"ntpd","displayName":"NTP Daemon","isNewService":false,)"
            R"("serviceStatus":"stopped","stopEnableAction":false,"delayedAutoStart":false,)"
            R"("win32ExitCode":0,"serviceSpecificExitCode":0,"winServiceType":0}],)"
            R"("pciDevices":[{"deviceId":"4347","deviceName":"82599","vendorName":"Intel",)"
            R"("id":"0000:01:00.0"},{"deviceId":"-32755","deviceName":"x","vendorName":"Intel",)"
            R"("id":"0000:02:00.0"}],)"
            R"("gatewayStatus":"","virtualType":"Host","references":null})");
  // No session, so no licence: one Info line and no "softwareLicenses".
  EXPECT_TRUE(log.Has("Error in getting software liceses info")) << log.Text();
  EXPECT_TRUE(log.Has("for host 10.0.0.5")) << log.Text();
}

// With nothing set, networks, os, system, services and pciDevices vanish from the record. An empty
// bios, one memory entry of size 0 and one processor with zero counts stay, so a reader of the
// JSON can rely on those keys but not on the others.
TEST(AssetRecord, EmptyHostKeepsItsAlwaysWrittenKeys) {
  auto c = NewAsset(logger::testing::CaptureLog("asset-empty").log);
  c->SetAttribute(runtime::Context::Background(), nullptr, {}, {}, {});
  EXPECT_EQ(vmware::testing::WithoutNow(c->GetData("tx").json),
            R"({"isVCenter":false,"agentInstalledUTC":"0001-01-01T00:00:00Z",)"
            R"("createdBy":"/agent/plugin/vmware","name":"asset","type":"assetCollection",)"
            R"("friendlyName":"","resourceType":"Server","rolesFeatures":null,)"
            R"("subResourceType":"Physical","bios":{},"physicalMemory":[{"sizeBytes":0}],)"
            R"("processors":[{"numberOfProcessors":0,"numberOfCores":0,"clockSpeedMhz":0,)"
            R"("family":0,"level":0,"numberOfLogicalProcessors":0,"version":""}],)"
            R"("gatewayStatus":"","virtualType":"Host","references":null})");
}

// The sign has to come from the whole offset and not from its hours: -1800 seconds are -30
// minutes, whose hour part is 0, yet the text is -0030. 20700 seconds are 345 minutes, or 5 hours
// and 45 minutes.
TEST(AssetTimeZone, OffsetText) {
  struct Case {
    int seconds;
    const char* want;
  } cases[] = {{0, "+0000"},     {19800, "+0530"}, {-18000, "-0500"},
               {-1800, "-0030"}, {20700, "+0545"}, {-59, "+0000"}};
  for (const Case& c : cases) {
    // Integer division rounds towards zero, so -59 seconds become 0 minutes and the text is +0000.
    EXPECT_EQ(timeZoneMinuteToHourStr(c.seconds / 60), c.want) << c.seconds;
  }
}

// The system's own serial number wins over a tag. Without it a ServiceTag entry counts unless it
// holds the filler text; an entry of another kind, such as AssetTag, is no substitute, and the
// result is then empty.
TEST(AssetSerialNumber, FromSystemInfoOrServiceTag) {
  struct Case {
    const char* serial;
    std::vector<vt::HostSystemIdentificationInfo> other;
    const char* want;
  } cases[] = {
      {"SN1", {{"TAG", vt::ElementDescription{"ServiceTag", "", ""}}}, "SN1"},
      {"",
       {{"To be filled by O.E.M.", vt::ElementDescription{"ServiceTag", "", ""}},
        {"REAL", vt::ElementDescription{"ServiceTag", "", ""}}},
       "REAL"},
      {"", {{"To be filled by O.E.M.", vt::ElementDescription{"ServiceTag", "", ""}}}, ""},
      {"", {{"A1", vt::ElementDescription{"AssetTag", "", ""}}}, ""},
  };
  for (const Case& c : cases) {
    vt::HostSystem h;
    // The serial number is present but empty here, whereas FullHost leaves it unset; both must
    // lead on to the service tags.
    h.hardware.emplace().systemInfo.emplace().serialNumber = c.serial;
    h.hardware->systemInfo->otherIdentifyingInfo = c.other;
    EXPECT_EQ(HostSerialNumber(h), c.want) << c.serial;
  }
}

// Only consoleVnic is filled, so the single result can come from nowhere else.
TEST(AssetNetworks, ConsoleNicsWhenThereIsNoVmkernelNic) {
  vt::HostSystem h;
  auto& net = h.config.emplace().network.emplace();
  net.consoleVnic.push_back(Nic("vswif0", "Service Console", "10.0.0.9"));
  auto nets = CollectNetworkData(h);
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0].Product, "vswif0");
  EXPECT_EQ(nets[0].IPv4, "10.0.0.9");
  // Unlike vmk0 in the full record, a console NIC is not reported as IP enabled, although its
  // address is filled in.
  EXPECT_FALSE(nets[0].IPEnabled);
}

}  // namespace
}  // namespace vmwp::vmware::asset
