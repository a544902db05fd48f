// The management address of a host out of its virtual NICs.
#include "vmware/host_names.h"

#include <gtest/gtest.h>

namespace vmwp::vmware {
namespace {

namespace vt = vim::types;

// Builds hosts out of virtual NICs and checks the name GetNameByIPs makes from them. An empty
// address and nullopt are different inputs: the first gives the NIC an IP configuration with an
// empty address, the second gives it none.
vt::HostVirtualNic Nic(const std::string& portgroup, std::optional<std::string> ip) {
  vt::HostVirtualNic nic;
  nic.portgroup = portgroup;
  if (ip) {
    nic.spec.ip.emplace();
    nic.spec.ip->ipAddress = *ip;
  }
  return nic;
}

vt::HostSystem HostWith(std::vector<vt::HostVirtualNic> vnics) {
  vt::HostSystem h;
  h.config.emplace();
  h.config->network.emplace();
  h.config->network->vnic = std::move(vnics);
  return h;
}

TEST(GetNameByIPs, ManagementNetworkFirstElseTheFirstNic) {
  struct Case {
    std::vector<vt::HostVirtualNic> vnics;
    std::string name;
  };
  // The port group is compared without regard to case, and several management addresses are joined
  // with "/" in NIC order. The fall back looks at the first NIC only: when vMotion has no IP
  // configuration, the name is empty although Storage has 10.0.2.5. A management NIC without one
  // also rules out the fall back.
  const Case cases[] = {
      {{Nic("Management Network", "10.0.0.5"), Nic("vMotion", "10.0.1.5")}, "10.0.0.5"},
      {{Nic("vMotion", "10.0.1.5"), Nic("MANAGEMENT NETWORK", "10.0.0.5")}, "10.0.0.5"},
      {{Nic("Management Network", "10.0.0.5"), Nic("management network", "10.0.0.6")},
       "10.0.0.5/10.0.0.6"},
      {{Nic("vMotion", "10.0.1.5"), Nic("Storage", "10.0.2.5")}, "10.0.1.5"},
      // Taken even when empty.
      {{Nic("Management Network", ""), Nic("Management Network", "10.0.0.6")}, "/10.0.0.6"},
      // Without IP configuration a NIC gives nothing.
      {{Nic("Management Network", std::nullopt), Nic("vMotion", "10.0.1.5")}, ""},
      {{Nic("vMotion", std::nullopt), Nic("Storage", "10.0.2.5")}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetNameByIPs(HostWith(c.vnics)), c.name);
}

TEST(GetNameByIPs, EmptyWithoutConfigOrNetwork) {
  EXPECT_EQ(GetNameByIPs(vt::HostSystem{}), "");
  // Here the config is present but its network is unset, one level deeper than in the host above.
  vt::HostSystem noNetwork;
  noNetwork.config.emplace();
  EXPECT_EQ(GetNameByIPs(noNetwork), "");
}

}  // namespace
}  // namespace vmwp::vmware
