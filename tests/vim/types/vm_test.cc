#include "vim/types/vm.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "vim/types/fixture.h"
#include "vim/types/object.h"

namespace vmwp::vim::types {
namespace {

using testing::LoadFixture;
using testing::Objects;

VirtualMachine DecodeOnly(const std::string& fixture) {
  auto doc = LoadFixture(fixture);
  auto objects = Objects(*doc);
  EXPECT_EQ(objects.size(), 1u);
  auto r = DecodeObject<VirtualMachine>(objects.at(0));
  EXPECT_TRUE(r.ok()) << r.error().Text();
  return r.ok() ? *r : VirtualMachine{};
}

TEST(VirtualMachineTest, DecodesSimulatorAnswer) {
  VirtualMachine vm = DecodeOnly("vcsim_vm.xml");
  EXPECT_EQ(vm.self.value, "vm-57");
  ASSERT_TRUE(vm.summary && vm.summary->config && vm.summary->runtime);
  EXPECT_EQ(vm.summary->config->name, "DC0_H0_VM0");
  EXPECT_EQ(vm.summary->config->vmPathName, "[LocalDS_0] DC0_H0_VM0/DC0_H0_VM0.vmx");
  EXPECT_EQ(vm.summary->runtime->powerState, "poweredOn");
  EXPECT_EQ(vm.summary->runtime->host->value, "host-21");
  EXPECT_EQ(vm.summary->overallStatus, "green");
  EXPECT_EQ(PowerState(vm), "poweredOn");

  ASSERT_TRUE(vm.config && vm.config->hardware);
  EXPECT_EQ(vm.config->instanceUuid, "b4689bed-97f0-5bcd-8a4c-07477cc8f06f");
  EXPECT_EQ(vm.config->hardware->memoryMB, 32);
  int disks = 0, nics = 0;
  for (const VirtualDevice& d : vm.config->hardware->device) {
    disks += d.kind == DeviceKind::kDisk;
    nics += d.kind == DeviceKind::kEthernetCard;
  }
  EXPECT_EQ(disks, 1);
  EXPECT_EQ(nics, 1);
  EXPECT_EQ(vm.config->hardware->device.at(0).type, "VirtualIDEController");

  ASSERT_TRUE(vm.guest);
  EXPECT_EQ(vm.guest->toolsRunningStatus, "guestToolsNotRunning");
  ASSERT_EQ(vm.guest->net.size(), 1u);
  EXPECT_FALSE(vm.guest->net[0].ipConfig);
  EXPECT_TRUE(vm.guest->net[0].connected);

  ASSERT_TRUE(vm.layoutEx);
  EXPECT_EQ(vm.layoutEx->file.size(), 7u);
  EXPECT_EQ(vm.layoutEx->file[4].uniqueSize, 32);
  EXPECT_EQ(vm.layoutEx->disk.at(0).chain.at(0).fileKey, (std::vector<int32_t>{5, 6}));
  ASSERT_TRUE(vm.datastore);
  EXPECT_EQ(vm.datastore->size(), 1u);
  // Asked for, but the simulator's VM has no snapshots: the property is
  // left out of the answer and stays absent.
  EXPECT_FALSE(vm.snapshot);
}

TEST(VirtualMachineTest, DecodesServerAnswer) {
  VirtualMachine vm = DecodeOnly("vm_real.xml");
  EXPECT_FALSE(vm.summary);
  EXPECT_EQ(PowerState(vm), "suspended");

  const VirtualMachineConfigInfo& cfg = *vm.config;
  EXPECT_EQ(cfg.locationId, "564d1a2b-loc");
  EXPECT_EQ(cfg.hardware->numCPU, 4);
  ASSERT_EQ(cfg.hardware->device.size(), 5u);
  const VirtualDevice& disk = cfg.hardware->device[1];
  EXPECT_EQ(disk.kind, DeviceKind::kDisk);
  EXPECT_EQ(disk.capacityInBytes, 42949672960);
  ASSERT_TRUE(disk.backing);
  EXPECT_EQ(disk.backing->type, "VirtualDiskFlatVer2BackingInfo");
  EXPECT_EQ(disk.backing->fileName, "[datastore1] web01/web01.vmdk");
  EXPECT_EQ(disk.backing->datastore->value, "datastore-11");
  EXPECT_EQ(disk.unitNumber, 0);
  EXPECT_EQ(disk.deviceInfo->label, "Hard disk 1");
  EXPECT_FALSE(cfg.hardware->device[2].deviceInfo);

  const VirtualDevice& nic = cfg.hardware->device[3];
  EXPECT_EQ(nic.kind, DeviceKind::kEthernetCard);
  EXPECT_EQ(nic.macAddress, "00:50:56:a1:00:01");
  EXPECT_EQ(nic.backing->deviceName, "VM Network");
  EXPECT_EQ(nic.backing->network->value, "network-13");
  EXPECT_TRUE(nic.connectable->connected);
  const VirtualDevice& dvnic = cfg.hardware->device[4];
  EXPECT_EQ(dvnic.kind, DeviceKind::kEthernetCard);
  EXPECT_EQ(dvnic.backing->portgroupKey, "dvportgroup-21");
  EXPECT_FALSE(dvnic.connectable->connected);
  EXPECT_EQ(cfg.hardware->device[0].kind, DeviceKind::kOther);

  ASSERT_EQ(cfg.extraConfig.size(), 2u);
  EXPECT_EQ(cfg.extraConfig[0].key, "guestinfo.KestramondeID");
  EXPECT_EQ(cfg.extraConfig[0].value, "  12345 ");
  EXPECT_EQ(cfg.extraConfig[0].valueType, "string");
  EXPECT_EQ(cfg.extraConfig[1].valueType, "int");

  const GuestInfo& g = *vm.guest;
  EXPECT_EQ(g.hostName, "web01.example.com");
  ASSERT_EQ(g.net.size(), 2u);
  ASSERT_TRUE(g.net[0].ipConfig);
  ASSERT_EQ(g.net[0].ipConfig->ipAddress.size(), 2u);
  EXPECT_EQ(g.net[0].ipConfig->ipAddress[1].ipAddress, "fe80::1");
  EXPECT_EQ(g.net[0].ipAddress, (std::vector<std::string>{"192.168.1.5", "fe80::1"}));
  EXPECT_FALSE(g.net[1].ipConfig);
  EXPECT_TRUE(g.net[1].network.empty());
  ASSERT_EQ(g.disk.size(), 2u);
  EXPECT_EQ(g.disk[1].freeSpace, 5368709120);

  const VirtualMachineSnapshotInfo& snap = *vm.snapshot;
  EXPECT_EQ(snap.currentSnapshot->value, "snapshot-102");
  ASSERT_EQ(snap.rootSnapshotList.size(), 2u);
  const VirtualMachineSnapshotTree& root = snap.rootSnapshotList[0];
  EXPECT_EQ(root.name, "before upgrade");
  EXPECT_FALSE(root.replaySupported);
  ASSERT_EQ(root.childSnapshotList.size(), 1u);
  const VirtualMachineSnapshotTree& child = root.childSnapshotList[0];
  EXPECT_EQ(child.id, 2);
  EXPECT_TRUE(child.quiesced);
  EXPECT_EQ(child.replaySupported, false);
  EXPECT_EQ(child.createTime - root.createTime, std::chrono::hours(23));
  EXPECT_EQ(snap.rootSnapshotList[1].replaySupported, true);

  const VirtualMachineFileLayoutEx& layout = *vm.layoutEx;
  ASSERT_EQ(layout.snapshot.size(), 2u);
  EXPECT_EQ(layout.snapshot[0].key.value, "snapshot-101");
  EXPECT_EQ(layout.snapshot[0].dataKey, 7);
  ASSERT_EQ(layout.snapshot[0].disk.size(), 2u);
  EXPECT_EQ(layout.snapshot[0].disk[1].chain.back().fileKey, std::vector<int32_t>{8});
  EXPECT_TRUE(layout.snapshot[1].disk.empty());
  EXPECT_EQ(layout.file[2].uniqueSize, 650000);
}

// The type attribute is matched by its namespace, whatever the prefix.
struct PrefixCase {
  std::string name;
  std::string xml;
  DeviceKind want;
};

class DeviceTypePrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(DeviceTypePrefixTest, MatchesNamespaceNotPrefix) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(GetParam().xml.c_str()));
  pugi::xml_node device = doc.document_element().first_child();
  auto r = Decode<VirtualDevice>(device);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->kind, GetParam().want);
  EXPECT_EQ(r->key, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, DeviceTypePrefixTest,
    ::testing::Values(
        PrefixCase{"EnvelopeXsi",
                   "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
                   "<device xsi:type='VirtualDisk'><key>2000</key></device></r>",
                   DeviceKind::kDisk},
        PrefixCase{"LocalPrefix",
                   "<r><device xmlns:XMLSchema-instance='http://www.w3.org/2001/XMLSchema-instance'"
                   " XMLSchema-instance:type='VirtualVmxnet3'><key>2000</key></device></r>",
                   DeviceKind::kEthernetCard},
        PrefixCase{"OtherPrefixQualifiedValue",
                   "<r xmlns:i='http://www.w3.org/2001/XMLSchema-instance'>"
                   "<device i:type='vim25:VirtualE1000'><key>2000</key></device></r>",
                   DeviceKind::kEthernetCard},
        PrefixCase{"XsiPrefixOtherNamespace",
                   "<r xmlns:xsi='urn:not-schema-instance'>"
                   "<device xsi:type='VirtualDisk'><key>2000</key></device></r>",
                   DeviceKind::kOther}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vmwp::vim::types
