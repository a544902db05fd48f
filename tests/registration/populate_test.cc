/*
 * Checks how the provisioning record sent at registration is filled, once from an ESXi host system
 * and once from a vCenter's about data. The input is built in memory, the populate function writes
 * into a record passed by reference, and the tests compare its fields. Since the record is not
 * reset first, a second call on the same one folds another host into it, and the table test relies
 * on that.
 */
#include <gtest/gtest.h>

#include <functional>

#include "registration/fake_vsphere_client.h"
#include "registration/populate.h"

namespace vmwp::registration {
namespace {

using resourceModel::agent::ProvisioningData;
using testing::EsxiHost;

TEST(PopulateTest, EsxiColumns) {
  ProvisioningData p;
  // Taken before the call, and compared with a second reading after it, so the stamp must have
  // been made during the call and not be a default value.
  const json::Time before = json::Time::Now();
  populateHostRegistrationObj(EsxiHost("hw-1", "esx-1.lab"), p);
  EXPECT_GE(p.SysInfo.TimestampUTC.Point(), before.Point());
  EXPECT_LE(p.SysInfo.TimestampUTC.Point(), json::Time::Now().Point());

  const auto& s = p.SysInfo;
  EXPECT_EQ(s.OSType, "vmnix-x86");
  EXPECT_EQ(s.OSName, "VMware ESXi 7.0.3 build-19193900");
  EXPECT_EQ(s.OSVersion, "7.0.3");
  EXPECT_EQ(s.HostName, "esx-1.lab");
  EXPECT_EQ(s.MACAddress, "00:50:56:aa:bb:cc") << "the first NIC with a MAC, not the first NIC";
  EXPECT_EQ(s.ProcessorType, "Intel(R) Xeon(R) Gold 6130");
  EXPECT_EQ(s.BiosSerial, "SN-esx-1.lab");
  EXPECT_EQ(s.VirtualMachineUUID, "hw-1");
  EXPECT_EQ(s.SystemManufacturerRef, "Dell Inc.");
  EXPECT_EQ(s.EndpointType, "Vmware-Esxi");
  // These fields have no source in a host system and must stay empty. The loop goes through
  // pointers so that the fields are read in place and not copied.
  for (const std::string* empty :
       {&s.OSSerialNumber, &s.ProcessorID, &s.HardDriveSerialNumber, &s.Memory,
        &s.MotherboardAdapter, &s.CDROMSerial, &s.LogicalDiskVolumeSerialNumber, &s.Mode}) {
    EXPECT_EQ(*empty, "");
  }
  EXPECT_EQ(p.PublicIPAddress, "10.0.0.2");
  EXPECT_EQ(p.VMHostUUID, "hw-1") << "hardware.systemInfo.uuid wins over the summary's";
  // A second system record inside the same object, which must keep its default value while SysInfo
  // is filled.
  EXPECT_EQ(p.SysInfoAPI, resourceModel::agent::SystemInfo{});
  EXPECT_EQ(p.Mapping.LegacyRegID, "");
}

TEST(PopulateTest, VCenterColumns) {
  vim::AboutInfo about;
  about.osType = "linux-x64";
  about.version = "7.0.3";
  about.fullName = "VMware vCenter Server 7.0.3";
  about.instanceUuid = "vc-instance";
  about.vendor = "VMware, Inc.";
  // A value that must not turn up: HostName is taken from fullName, and the comparison of the
  // whole record at the end would show this text in any field of SysInfo.
  about.name = "not used";
  ProvisioningData p;
  populateVCenterRegistrationObj(about, p);
  resourceModel::agent::SystemInfo want;
  // The stamp is copied over because its value can't be known ahead. The comparison then says
  // nothing about it, which is why IsZero is checked separately.
  want.TimestampUTC = p.SysInfo.TimestampUTC;
  want.OSType = "linux-x64";
  want.OSVersion = "7.0.3";
  want.HostName = "VMware vCenter Server 7.0.3";
  want.VirtualMachineUUID = "vc-instance";
  want.SystemManufacturerRef = "VMware, Inc.";
  want.EndpointType = "Vmware-Vcenter";
  EXPECT_FALSE(p.SysInfo.TimestampUTC.IsZero());
  EXPECT_EQ(p.SysInfo, want);
}

// Absent sources leave their target fields as they were, so a record folded
// over several hosts keeps what an earlier host gave.
TEST(PopulateTest, AbsentSourcesLeaveTheirFieldsUntouched) {
  using vim::types::HostSystem;
  // `strip` removes one source from the second host before it is folded in, and `check` looks at
  // what the record holds after both hosts.
  struct Case {
    const char* name;
    std::function<void(HostSystem&)> strip;
    std::function<void(const ProvisioningData&)> check;
  };
  // The first host gives hw-1, "first" and the MAC ending in 01, the second hw-2, "second" and the
  // MAC ending in 02. A value of the first host that is still there shows an untouched field. In
  // the last row clearing pnic[1] is enough, since EsxiHost already leaves pnic[0] without a MAC.
  const Case cases[] = {
      {"summary.config.product", [](HostSystem& h) { h.summary->config->product.reset(); },
       [](const ProvisioningData& p) {
         // Both hosts carry the same product text, so what this catches is a field cleared because
         // its source is absent.
         EXPECT_EQ(p.SysInfo.OSName, "VMware ESXi 7.0.3 build-19193900");
         EXPECT_EQ(p.SysInfo.HostName, "second") << "the name is still taken";
       }},
      {"summary.hardware", [](HostSystem& h) { h.summary->hardware.reset(); },
       [](const ProvisioningData& p) {
         EXPECT_EQ(p.SysInfo.ProcessorType, "Intel(R) Xeon(R) Gold 6130");
         // With the summary's hardware gone the UUID still comes from hardware.systemInfo, so it
         // moves on to the second host.
         EXPECT_EQ(p.VMHostUUID, "hw-2");
       }},
      {"hardware", [](HostSystem& h) { h.hardware.reset(); },
       [](const ProvisioningData& p) {
         EXPECT_EQ(p.SysInfo.VirtualMachineUUID, "hw-1");
         EXPECT_EQ(p.SysInfo.BiosSerial, "SN-first");
         // VMHostUUID has two sources. The summary's UUID replaces the first host's hw-1 here,
         // although VirtualMachineUUID above, which has no such second source, keeps it.
         EXPECT_EQ(p.VMHostUUID, "summary-hw-2") << "only the summary spoke";
       }},
      {"config", [](HostSystem& h) { h.config.reset(); },
       [](const ProvisioningData& p) { EXPECT_EQ(p.SysInfo.MACAddress, "00:50:56:00:00:01"); }},
      {"config.network", [](HostSystem& h) { h.config->network.reset(); },
       [](const ProvisioningData& p) { EXPECT_EQ(p.SysInfo.MACAddress, "00:50:56:00:00:01"); }},
      {"every MAC empty", [](HostSystem& h) { h.config->network->pnic[1].mac.clear(); },
       [](const ProvisioningData& p) { EXPECT_EQ(p.SysInfo.MACAddress, "00:50:56:00:00:01"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProvisioningData p;
    populateHostRegistrationObj(EsxiHost("hw-1", "first", "00:50:56:00:00:01"), p);
    HostSystem second = EsxiHost("hw-2", "second", "00:50:56:00:00:02");
    c.strip(second);
    populateHostRegistrationObj(second, p);
    c.check(p);
  }
}

TEST(PopulateTest, HostWithoutNicsOrPropertiesGivesEmptyTexts) {
  vim::types::HostSystem bare;
  // The network is present but lists no NIC, which is a different path from an absent network;
  // summary and hardware are absent altogether.
  bare.config.emplace().network.emplace();
  ProvisioningData p;
  populateHostRegistrationObj(bare, p);
  EXPECT_EQ(p.SysInfo.MACAddress, "");
  EXPECT_EQ(p.SysInfo.HostName, "");
  // The endpoint type is a constant of the ESXi path and does not depend on any property of the
  // host.
  EXPECT_EQ(p.SysInfo.EndpointType, "Vmware-Esxi");
  EXPECT_EQ(p.PublicIPAddress, "");
}

}  // namespace
}  // namespace vmwp::registration
