// Host inventory parts that need no server: a guest's record key by key
// with its snapshot tree, flat list and sizes, its disks and networks;
// standard and distributed switches; the cluster's settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logger/log_capture.h"
#include "model/payload.h"
#include "record_json.h"
#include "vim/types/datetime.h"
#include "vmware/inventory/cluster/cluster.h"
#include "vmware/inventory/guest.h"
#include "vmware/inventory/inventory.h"
#include "vmware/inventory/snapshots.h"
#include "vmware/inventory/vswitch/vswitch.h"

namespace vmwp::vmware::inventory {
namespace {

namespace ri = resourceModel::virtualization::inventory;
namespace vt = vim::types;

// The text must be a valid timestamp, since the result is dereferenced directly; use it for
// literals only.
vt::Time At(const char* text) {
  return *vt::ParseDateTime(text);
}

// Gives a single node without children and with both flags at their defaults; callers add those to
// the returned value.
vt::VirtualMachineSnapshotTree Snap(std::string ref, std::string name, int id, const char* when) {
  vt::VirtualMachineSnapshotTree s;
  s.snapshot = {"VirtualMachineSnapshot", ref};
  s.name = name;
  s.id = id;
  s.createTime = At(when);
  s.state = "poweredOff";
  return s;
}

// A guest whose numbers are picked so that each total in the record shows which parts went into
// it. Each call builds a fresh value, so a test may change its copy without affecting the others.
vt::VirtualMachine Vm() {
  vt::VirtualMachine vm;
  vm.self = {"VirtualMachine", "vm-42"};
  auto& config = vm.config.emplace();
  config.name = "web";
  config.instanceUuid = "inst-1";
  config.guestFullName = "Other Linux";
  auto& hw = config.hardware.emplace();
  hw.numCPU = 2;
  hw.memoryMB = 4096;
  vt::VirtualDevice disk;
  disk.kind = vt::DeviceKind::kDisk;
  disk.capacityInBytes = 100LL << 30;
  vt::VirtualDevice nic;
  nic.kind = vt::DeviceKind::kEthernetCard;
  nic.capacityInBytes = 999;  // not a disk: never counted
  // The same disk stands on both sides of the NIC, so the capacity must be 2 * 107374182400 =
  // 214748364800 bytes. A sum that stopped at the NIC or took in its 999 bytes would differ.
  hw.device = {disk, nic, disk};
  auto& summary = vm.summary.emplace();
  summary.runtime.emplace().powerState = "poweredOn";
  summary.overallStatus = "green";
  summary.config.emplace().vmPathName = "[ds1] web/web.vmx";
  auto& guest = vm.guest.emplace();
  guest.toolsStatus = "toolsOk";
  guest.toolsRunningStatus = "guestToolsRunning";
  guest.guestFullName = "Ubuntu Linux (64-bit)";
  // Each entry gives its capacity and then its free space. Consumption is the sum of the
  // differences: 90 + 45 + 18 = 153 GiB, or 164282499072 bytes.
  guest.disk = {{"/", 100LL << 30, 10LL << 30, ""},
                {"/a", 50LL << 30, 5LL << 30, ""},
                {"/b", 20LL << 30, 2LL << 30, ""}};
  vt::GuestNicInfo withIp;
  withIp.network = "VM Network";
  withIp.macAddress = "00:50:56:aa:bb:cc";
  withIp.connected = true;
  // The IPv6 address is written in a longer form than needed and comes out as fe80::1. The text
  // that is no address at all ends up as an empty string in the ipv4 list.
  withIp.ipConfig.emplace().ipAddress = {
      {"192.168.1.5", 24, "", ""}, {"fe80:0:0::1", 64, "", ""}, {"not-an-ip", 0, "", ""}};
  // Without an ipConfig the NIC does not appear in the record's networks at all.
  vt::GuestNicInfo withoutIp;
  withoutIp.network = "Other";
  guest.net = {withIp, withoutIp};
  // Two roots, the first with a child.
  auto& snap = vm.snapshot.emplace();
  auto root1 = Snap("snap-1", "first", 1, "2024-03-01T10:00:00Z");
  // The fraction of a second must survive into createTime, where it is written as 00.5Z.
  root1.childSnapshotList.push_back(Snap("snap-2", "child", 2, "2024-03-02T10:00:00.5Z"));
  root1.quiesced = true;
  auto root2 = Snap("snap-3", "second", 3, "2024-03-03T10:00:00Z");
  root2.replaySupported = true;
  // The list receives copies, so the child and the flags have to be set on the roots before this
  // line.
  snap.rootSnapshotList = {root1, root2};
  // snap-1 has two disks: only the last disk's newest chain unit counts.
  auto& layout = vm.layoutEx.emplace();
  // The sizes differ in magnitude, so a sum tells which files it holds: 234 can only be files 2, 3
  // and 4, while file 1 would add 1000 and file 5 50000.
  layout.file = {{1, "a", "", 0, 1000, {}},
                 {2, "b", "", 0, 200, {}},
                 {3, "c", "", 0, 30, {}},
                 {4, "d", "", 0, 4, {}},
                 {5, "e", "", 0, 50000, {}}};
  vt::VirtualMachineFileLayoutExSnapshotLayout s1;
  s1.key = {"VirtualMachineSnapshot", "snap-1"};
  // Key of the snapshot's state file, whose 4 bytes are added to those of the disk files.
  s1.dataKey = 4;
  // The first disk has one unit, file 5. The second has two, file 1 and then files 2 and 3; its
  // last unit gives 200 + 30 = 230 bytes.
  s1.disk = {{0, {{{5}}}}, {0, {{{1}}, {{2, 3}}}}};
  vt::VirtualMachineFileLayoutExSnapshotLayout s2;  // no disks: left out
  s2.key = {"VirtualMachineSnapshot", "snap-2"};
  s2.dataKey = 1;
  layout.snapshot = {s1, s2};
  return vm;
}

TEST(GuestRecord, FullVmKeyByKey) {
  // The guest's network is a port group of the second switch, so the search has to go past the
  // first one to report vSwitch1.
  std::vector<ri::VirtualSwitch> switches(2);
  switches[0].Name = "vSwitch0";
  switches[0].PortGroups = {{"k1", "Management Network"}};
  switches[1].Name = "vSwitch1";
  switches[1].PortGroups = {{"k2", "VM Network"}};
  ri::Guest g = ConvertGuest(Vm(), switches);
  // The flat list puts a child before its parent: child, first, second. The count of 3 includes
  // the nested snapshot. Only snap-1 has a layout that yields a size, so sizeInBytes is missing
  // from the other two, and it is written both in the tree and in the flat list. The 4096 MB of
  // memory become 4294967296 bytes.
  EXPECT_EQ(model::Payload::Of(g).json,
            R"({"instanceId":"inst-1","guestName":"web","vmState":"poweredOn",)"
            R"("vmStatus":"green","dependentToolsInstalled":"toolsOk",)"
            R"("dependentToolsRunning":"guestToolsRunning","morefId":"vm-42",)"
            R"x("os":{"name":"Ubuntu Linux (64-bit)","releaseID":""},)x"
            R"("networks":[{"macAddress":"00:50:56:aa:bb:cc","ipv4":["192.168.1.5",""],)"
            R"("ipv6":["fe80::1"],"ipEnabled":true,"portgroup":"VM Network",)"
            R"("vswitchName":"vSwitch1"}],)"
            R"("memory":{"allocatedBytes":4294967296},"noOfvCPU":2,)"
            R"("vmpath":"[ds1] web/web.vmx",)"
            R"("snapshots":[{"name":"first","id":"1","createTime":"2024-03-01T10:00:00Z",)"
            R"("childSnapshots":[{"name":"child","id":"2","createTime":"2024-03-02T10:00:00.5Z",)"
            R"("state":"poweredOff","quiesced":false,"replaySupported":false}],)"
            R"("state":"poweredOff","quiesced":true,"replaySupported":false,"sizeInBytes":234},)"
            R"({"name":"second","id":"3","createTime":"2024-03-03T10:00:00Z",)"
            R"("state":"poweredOff","quiesced":false,"replaySupported":true}],)"
            R"("snapshotsList":[{"name":"child","id":"2","createTime":"2024-03-02T10:00:00.5Z",)"
            R"("state":"poweredOff","quiesced":false,"replaySupported":false},)"
            R"({"name":"first","id":"1","createTime":"2024-03-01T10:00:00Z",)"
            R"("state":"poweredOff","quiesced":true,"replaySupported":false,"sizeInBytes":234},)"
            R"({"name":"second","id":"3","createTime":"2024-03-03T10:00:00Z",)"
            R"("state":"poweredOff","quiesced":false,"replaySupported":true}],)"
            R"("snapshotsCount":3,)"
            R"("disks":[{"capacityInBytes":214748364800,"consumptionInBytes":164282499072}]})");
}

// Covers the fallbacks for the guest's system name as well as a VM that has nothing but its
// reference.
TEST(GuestRecord, AbsentPropertiesAndToolsNotRunning) {
  vt::VirtualMachine bare;
  bare.self = {"VirtualMachine", "vm-1"};
  // The two tools states are written even when empty, and os and memory stay as objects, while the
  // other absent values drop their keys.
  EXPECT_EQ(model::Payload::Of(ConvertGuest(bare, {})).json,
            R"({"dependentToolsInstalled":"","dependentToolsRunning":"","morefId":"vm-1",)"
            R"("os":{"releaseID":""},"memory":{}})");

  vt::VirtualMachine stale = Vm();
  stale.guest->toolsRunningStatus = "guestToolsNotRunning";
  // When the guest section says that the tools are not running, the name is left empty: neither
  // the guest's reported name nor the configured one is used.
  EXPECT_EQ(ConvertGuest(stale, {}).OS->Name, "");
  stale.guest.reset();
  // Only when the guest section is missing altogether does the configured name step in.
  EXPECT_EQ(ConvertGuest(stale, {}).OS->Name, "Other Linux");
  // The two virtual disks are still configured here, yet without a guest section no disk entry is
  // made.
  EXPECT_TRUE(ConvertGuest(stale, {}).Disks.empty());
}

// Hosts before API 5.5 give a virtual disk's size in kilobytes only, and a
// guest may report a disk's capacity or free space without the other.
TEST(GuestRecord, DiskTotalsFromWhatTheServerGives) {
  struct Case {
    const char* name;
    int64_t capacityInKB, capacityInBytes;  // of each of the two virtual disks
    int64_t guestCapacity, guestFree;       // of the one guest disk
    uint64_t wantCapacity, wantConsumption;
  };
  // A size in bytes takes precedence over kilobytes: 2 * 3000 = 6000. With kilobytes only, two
  // disks of 2 KB give 2 * 2 * 1024 = 4096. Consumption is 100 - 40 = 60, but 0 when the free
  // space exceeds the capacity, as the result is unsigned and 10 - 40 would wrap to a huge number.
  const Case cases[] = {
      {"bytes given", 1, 3000, 100, 40, 6000, 60},
      {"kilobytes only", 2, 0, 100, 40, 4096, 60},
      {"neither", 0, 0, 100, 40, 0, 60},
      {"free space without capacity", 2, 0, 0, 40, 4096, 0},
      {"more free than capacity", 2, 0, 10, 40, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::VirtualMachine vm = Vm();
    for (auto& dev : vm.config->hardware->device) {
      // The NIC keeps its 999 bytes, so each case also checks that it is not counted.
      if (dev.kind != vt::DeviceKind::kDisk) continue;
      dev.capacityInKB = c.capacityInKB;
      dev.capacityInBytes = c.capacityInBytes;
    }
    // Replaces the three guest disks of the fixture, so the consumption comes from this one entry
    // alone.
    vm.guest->disk = {{"/", c.guestCapacity, c.guestFree, ""}};
    ri::Guest g = ConvertGuest(vm, {});
    ASSERT_EQ(g.Disks.size(), 1u);
    EXPECT_EQ(g.Disks[0].CapacityInBytes, c.wantCapacity);
    EXPECT_EQ(g.Disks[0].ConsumptionInBytes, c.wantConsumption);
  }
}

// snap-2 has no disks and so gets no entry. The disk part and the state file are kept apart here,
// 230 and 4, and are added up only in the guest record. An absent layout gives an empty result.
TEST(SnapshotSizes, NewestUnitOfTheLastDiskPlusTheStateFile) {
  auto sizes = getSnapShotFilesSize(Vm().layoutEx);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes["snap-1"].otherSnapshotFileSize, 230);
  EXPECT_EQ(sizes["snap-1"].vmsnFileSize, 4);
  EXPECT_TRUE(getSnapShotFilesSize(std::nullopt).empty());
}

// Holds one dangling reference of each kind: the standard switch lists pg-gone, which has no port
// group entry, and dvs-b has an uplink on vmnic9, which is no known physical NIC.
vt::HostSystem SwitchHost() {
  vt::HostSystem h;
  auto& net = h.config.emplace().network.emplace();
  net.pnic = {{"pnic-0", "vmnic0", "", "", "aa:aa"}, {"pnic-1", "vmnic1", "", "", "bb:bb"}};
  net.portgroup = {{"pg-mgmt", "vSwitch0", {"Management Network", 0, "vSwitch0"}}};
  net.vswitch = {{"vSwitch0", "vs0", 0, 0, {"pg-mgmt", "pg-gone"}, {"pnic-0"}}};
  net.proxySwitch = {{"u1", "dvs-a", "p1", {{"uplink1", "vmnic1"}}, {"pnic-1"}},
                     {"u2", "dvs-b", "p2", {{"uplink2", "vmnic9"}}, {}}};
  return h;
}

// The tag list is set even when no tags are given, so an ordinary port group has an empty list and
// not an absent one.
vim::inventory::DistributedVirtualPortgroup Dvpg(std::string key, std::string name,
                                                 std::vector<std::string> tags) {
  vim::inventory::DistributedVirtualPortgroup pg;
  auto& config = pg.config.emplace();
  config.key = key;
  config.name = name;
  auto& t = pg.tag.emplace();
  for (auto& k : tags) t.push_back({k});
  return pg;
}

// A port group key without an entry is kept without a name, and a switch without physical NICs
// drops that key. Each distributed switch gets the same port groups: the one tagged as an uplink
// goes to uplinkPortGroups, along with the switch's own uplink pairs, and the other goes to
// portGroups.
TEST(VirtualSwitches, StandardAndDistributedKeyByKey) {
  vt::HostSystem h = SwitchHost();
  auto all = vswitch::getStandardVirtualSwitch(h);
  auto dvs = vswitch::getDistributedVirtualswitch(
      h, {Dvpg("dvpg-1", "Prod", {}), Dvpg("dvpg-up", "dvs-a-uplinks", {"SYSTEM/DVS.UPLINKPG"})});
  // The order matters for the comparison: standard switches come first, then the distributed ones
  // in the host's order.
  all.insert(all.end(), dvs.begin(), dvs.end());
  EXPECT_EQ(model::Payload::Of(all).json,
            R"([{"type":"StandardVirtualSwitch","name":"vSwitch0",)"
            R"("physicalNICs":[{"key":"pnic-0","name":"vmnic0","mac":"aa:aa"}],)"
            R"("portGroups":[{"key":"pg-mgmt","name":"Management Network"},{"key":"pg-gone"}]},)"
            R"({"type":"DistributedVirtualSwitch","name":"dvs-a",)"
            R"("physicalNICs":[{"key":"pnic-1","name":"vmnic1","mac":"bb:bb"}],)"
            R"("portGroups":[{"key":"dvpg-1","name":"Prod"}],)"
            R"("uplinkPortGroups":[{"name":"dvs-a-uplinks",)"
            R"("uplinks":[{"key":"uplink1","value":"vmnic1"}]}]},)"
            R"({"type":"DistributedVirtualSwitch","name":"dvs-b",)"
            R"("portGroups":[{"key":"dvpg-1","name":"Prod"}],)"
            R"("uplinkPortGroups":[{"name":"dvs-a-uplinks",)"
            R"("uplinks":[{"key":"uplink2","value":"vmnic9"}]}]}])");
}

// The EVC mode is trimmed before it is judged, so a trailing blank disappears, and a key made up
// of blanks counts as none and gives "Disabled".
TEST(Cluster, SettingsEvcModeAndVmotions) {
  struct Case {
    std::string evc;
    const char* want;
  } cases[] = {{"", "Disabled"}, {"intel-broadwell ", "intel-broadwell"}, {"  ", "Disabled"}};
  for (const Case& c : cases) {
    vim::inventory::ClusterComputeResource in;
    in.name = "C1";
    auto& summary = in.summary.emplace();
    summary.currentEVCModeKey = c.evc;
    summary.numVmotions = 12;
    // The HA settings are read from configuration and the DRS settings from configurationEx, so
    // each is filled only in its own place.
    auto& das = in.configuration.emplace().dasConfig.emplace();
    das.enabled = true;
    das.failoverLevel = 1;
    das.hostMonitoring = "enabled";
    das.vmMonitoring = "vmMonitoringDisabled";
    auto& ex = in.configurationEx.emplace();
    auto& drs = ex.drsConfig.emplace();
    // An explicit false is written as false, whereas dpmEnabled, which is never set here, is
    // written as null.
    drs.enabled = false;
    drs.defaultVmBehavior = "fullyAutomated";
    drs.vmotionRate = 3;
    ri::Cluster out;
    cluster::FillCluster(in, out);
    EXPECT_EQ(model::Payload::Of(out).json,
              std::string(R"({"name":"C1","haEnabled":true,"failOverLevel":1,)"
                          R"("hostMonitoring":"enabled","vmMonitoring":"vmMonitoringDisabled",)"
                          R"("dpmEnabled":null,"drsEnabled":false,)"
                          R"("drsBehaviour":"fullyAutomated","vMotionRate":3,)"
                          R"("totalVmotions":12,"evcMode":")") +
                  c.want + R"("})");
  }
}

// With a null session the keys for guests, switches and cluster are left out, and storage remains
// as an empty object. The name comes from the summary and the uuid from the hardware section, so
// the two do not depend on each other.
TEST(HostInventoryRecord, WithoutASessionOnlyTheHostItself) {
  vt::HostSystem h;
  h.summary.emplace().config.emplace().name = "esx1";
  h.hardware.emplace().systemInfo.emplace().uuid = "u-1";
  auto c = NewHostInventory(logger::testing::CaptureLog("inv-unit").log);
  c->SetAttribute(runtime::Context::Background(), nullptr, {}, h, {});
  EXPECT_EQ(vmware::testing::WithoutNow(c->GetData("tx").json),
            R"({"isVCenter":false,"hostType":"ESXi",)"
            R"("host":{"name":"esx1","uuid":"u-1","storage":{}}})");
}

}  // namespace
}  // namespace vmwp::vmware::inventory
