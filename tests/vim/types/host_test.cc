#include "vim/types/host.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "vim/types/fixture.h"
#include "vim/types/object.h"

namespace vmwp::vim::types {
namespace {

using testing::LoadFixture;
using testing::Objects;

int64_t UnixNs(Time t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

HostSystem DecodeOnly(const pugi::xml_document& doc) {
  auto objects = Objects(doc);
  EXPECT_EQ(objects.size(), 1u);
  auto r = DecodeObject<HostSystem>(objects.at(0));
  EXPECT_TRUE(r.ok()) << r.error().Text();
  return r.ok() ? *r : HostSystem{};
}

// Captured from the simulator: type attributes with a locally declared
// "XMLSchema-instance" prefix, as real servers write property values.
TEST(HostSystemTest, DecodesSimulatorAnswer) {
  auto doc = LoadFixture("vcsim_host.xml");
  HostSystem h = DecodeOnly(*doc);
  EXPECT_EQ(h.self, (ManagedObjectReference{"HostSystem", "host-21"}));

  ASSERT_TRUE(h.summary);
  ASSERT_TRUE(h.summary->hardware);
  EXPECT_EQ(h.summary->hardware->uuid, "dcf7fb3c-4a1c-5a05-b730-5e09f3704e2f");
  EXPECT_EQ(h.summary->hardware->cpuMhz, 2294);
  EXPECT_EQ(h.summary->hardware->numCpuCores, 2);
  EXPECT_EQ(h.summary->hardware->memorySize, 4294430720);
  ASSERT_TRUE(h.summary->config && h.summary->config->product);
  EXPECT_EQ(h.summary->config->name, "DC0_H0");
  EXPECT_EQ(h.summary->config->product->name, "VMware ESXi");
  EXPECT_EQ(h.summary->config->product->osType, "vmnix-x86");
  ASSERT_TRUE(h.summary->quickStats);
  EXPECT_EQ(h.summary->quickStats->overallCpuUsage, 67);
  EXPECT_EQ(h.summary->quickStats->overallMemoryUsage, 1404);
  ASSERT_TRUE(h.summary->runtime && h.summary->runtime->bootTime);
  EXPECT_EQ(UnixNs(*h.summary->runtime->bootTime) % 1000000000, 269818675);

  ASSERT_TRUE(h.config && h.config->network);
  ASSERT_EQ(h.config->network->vnic.size(), 1u);
  const HostVirtualNic& vmk0 = h.config->network->vnic[0];
  EXPECT_EQ(vmk0.device, "vmk0");
  EXPECT_EQ(vmk0.portgroup, "Management Network");
  ASSERT_TRUE(vmk0.spec.ip);
  EXPECT_EQ(vmk0.spec.ip->ipAddress, "127.0.0.1");
  EXPECT_TRUE(vmk0.spec.ip->dhcp);
  EXPECT_FALSE(vmk0.spec.ip->ipV6Config);
  ASSERT_EQ(h.config->network->vswitch.size(), 1u);
  EXPECT_EQ(h.config->network->vswitch[0].portgroup.size(), 2u);
  EXPECT_EQ(h.config->network->pnic.at(0).mac, "00:0c:29:81:d8:a0");
  ASSERT_TRUE(h.config->service);
  EXPECT_EQ(h.config->service->service.at(0).key, "DCUI");
  EXPECT_TRUE(h.config->service->service.at(0).running);
  // The simulator keeps no time-zone configuration.
  EXPECT_FALSE(h.config->dateTimeInfo);

  ASSERT_TRUE(h.hardware && h.hardware->systemInfo);
  EXPECT_EQ(h.hardware->systemInfo->otherIdentifyingInfo.back().identifierType->key, "ServiceTag");
  ASSERT_EQ(h.hardware->pciDevice.size(), 2u);
  EXPECT_EQ(h.hardware->pciDevice[0].vendorId, -32634);
  ASSERT_TRUE(h.hardware->biosInfo && h.hardware->biosInfo->releaseDate);
  EXPECT_EQ(h.hardware->biosInfo->biosVersion, "6.00");

  ASSERT_TRUE(h.runtime && h.runtime->healthSystemRuntime);
  EXPECT_EQ(
      h.runtime->healthSystemRuntime->systemHealthInfo->numericSensorInfo.at(0).healthState->key,
      "green");

  ASSERT_TRUE(h.vm);
  ASSERT_EQ(h.vm->size(), 2u);
  EXPECT_EQ((*h.vm)[1], (ManagedObjectReference{"VirtualMachine", "vm-60"}));
  ASSERT_TRUE(h.datastore);
  EXPECT_EQ(h.datastore->at(0).type, "Datastore");
  EXPECT_FALSE(h.network);
}

// A real server's answer: `xsi` declared on the envelope, fields the
// simulator never sends, and records that are left out.
TEST(HostSystemTest, DecodesServerAnswerAndKeepsAbsentRecordsAbsent) {
  auto doc = LoadFixture("host_real.xml");
  HostSystem h = DecodeOnly(*doc);

  // Absent stays absent: not fetched, and not sent within a fetched record.
  EXPECT_FALSE(h.datastore);
  EXPECT_FALSE(h.network);
  EXPECT_FALSE(h.name);
  ASSERT_TRUE(h.summary);
  EXPECT_FALSE(h.summary->hardware);
  EXPECT_FALSE(h.summary->runtime);
  EXPECT_FALSE(h.summary->config->product);
  EXPECT_EQ(h.summary->quickStats->overallMemoryUsage, 0);
  EXPECT_EQ(h.summary->managementServerIp, "10.0.0.2");
  // An empty array property is present and empty.
  ASSERT_TRUE(h.vm);
  EXPECT_TRUE(h.vm->empty());
  EXPECT_EQ(h.parent, (ManagedObjectReference{"ClusterComputeResource", "domain-c7"}));

  ASSERT_TRUE(h.config && h.config->dateTimeInfo && h.config->dateTimeInfo->timeZone);
  EXPECT_EQ(h.config->dateTimeInfo->timeZone->description, "America/New_York");
  EXPECT_EQ(h.config->dateTimeInfo->timeZone->gmtOffset, -18000);
  EXPECT_EQ(h.config->product->version, "7.0.3");

  const HostNetworkInfo& net = *h.config->network;
  ASSERT_EQ(net.vnic.size(), 2u);
  const HostIpConfig& ip = *net.vnic[0].spec.ip;
  ASSERT_TRUE(ip.ipV6Config);
  ASSERT_EQ(ip.ipV6Config->ipV6Address.size(), 2u);
  EXPECT_EQ(ip.ipV6Config->ipV6Address[1].ipAddress, "2001:db8::5");
  EXPECT_EQ(ip.ipV6Config->autoConfigurationEnabled, false);
  ASSERT_TRUE(net.vnic[0].spec.ipRouteSpec && net.vnic[0].spec.ipRouteSpec->ipRouteConfig);
  EXPECT_EQ(net.vnic[0].spec.ipRouteSpec->ipRouteConfig->defaultGateway, "10.0.0.1");
  EXPECT_FALSE(net.vnic[1].spec.ip);
  EXPECT_EQ(net.vnic[1].spec.mtu, 9000);
  ASSERT_EQ(net.consoleVnic.size(), 1u);
  EXPECT_EQ(net.consoleVnic[0].spec.ip->ipAddress, "10.0.0.9");
  ASSERT_EQ(net.proxySwitch.size(), 1u);
  EXPECT_EQ(net.proxySwitch[0].dvsName, "DSwitch-Prod");
  ASSERT_EQ(net.proxySwitch[0].uplinkPort.size(), 2u);
  EXPECT_EQ(net.proxySwitch[0].uplinkPort[1].value, "uplink2");
  EXPECT_EQ(net.proxySwitch[0].pnic, std::vector<std::string>{"key-vim.host.PhysicalNic-vmnic1"});
  EXPECT_EQ(net.portgroup.at(0).spec.vlanId, 10);
  EXPECT_EQ(net.pnic.at(0).mac, "");

  ASSERT_EQ(h.config->service->service.size(), 2u);
  EXPECT_EQ(h.config->service->service[0].label, "SSH");
  EXPECT_FALSE(h.config->service->service[0].running);

  EXPECT_EQ(h.hardware->memorySize, 68719476736);
  EXPECT_EQ(h.hardware->pciDevice[0].deviceId, 4347);
  EXPECT_EQ(h.hardware->pciDevice[1].deviceId, -24286);
  EXPECT_EQ(h.hardware->systemInfo->serialNumber, "");

  const HostRuntimeInfo& rt = *h.runtime;
  EXPECT_TRUE(rt.inMaintenanceMode);
  ASSERT_TRUE(rt.bootTime);
  EXPECT_EQ(UnixNs(*rt.bootTime), 1705330800500000000);  // 15:00:00.5 UTC
  const HealthSystemRuntime& health = *rt.healthSystemRuntime;
  const HostNumericSensorInfo& temp = health.systemHealthInfo->numericSensorInfo.at(0);
  EXPECT_EQ(temp.currentReading, 4500);
  EXPECT_EQ(temp.unitModifier, -2);
  EXPECT_EQ(temp.baseUnits, "Degrees C");
  ASSERT_EQ(health.hardwareStatusInfo->storageStatusInfo.size(), 1u);
  EXPECT_EQ(health.hardwareStatusInfo->storageStatusInfo[0].status->key, "Yellow");
  EXPECT_EQ(health.hardwareStatusInfo->memoryStatusInfo.at(0).name, "DIMM A1");
}

struct BadCase {
  std::string name;
  std::string prop;
  std::string want;  // a part of the error text
};

class HostSystemErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(HostSystemErrorTest, NamesObjectPropertyAndElement) {
  const BadCase& c = GetParam();
  std::string xml =
      "<objects xmlns='urn:vim25' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
      "<obj type='HostSystem'>host-9</obj>" +
      c.prop + "</objects>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  auto r = DecodeObject<HostSystem>(doc.document_element());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Text().find(c.want), std::string::npos) << r.error().Text();
  EXPECT_EQ(r.error().Text().rfind("host-9: ", 0), 0u) << r.error().Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostSystemErrorTest,
    ::testing::Values(
        BadCase{"BadNumber",
                "<propSet><name>hardware</name><val xsi:type='HostHardwareInfo'>"
                "<memorySize>64G</memorySize></val></propSet>",
                "property \"hardware\": memorySize: invalid integer \"64G\""},
        BadCase{"BadTime",
                "<propSet><name>runtime</name><val xsi:type='HostRuntimeInfo'>"
                "<bootTime>yesterday</bootTime></val></propSet>",
                "bootTime: invalid dateTime \"yesterday\""},
        BadCase{"BadBool",
                "<propSet><name>config</name><val xsi:type='HostConfigInfo'><service><service>"
                "<running>yes</running></service></service></val></propSet>",
                "running: invalid boolean"},
        BadCase{"UnknownPath", "<propSet><name>configManager</name><val/></propSet>",
                "unsupported property path \"configManager\" of HostSystem"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vmwp::vim::types
