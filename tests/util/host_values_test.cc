#include "util/host_values.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vmwp::util {
namespace {

using vim::types::HostNetworkInfo;
using vim::types::HostSystemIdentificationInfo;
using vim::types::HostSystemInfo;
using vim::types::HostVirtualNic;

// A NIC with an IP configuration holding `ip`, or none when ip is nullptr.
HostVirtualNic Nic(const char* ip) {
  HostVirtualNic nic;
  // An empty string still creates the configuration, so Nic("") and Nic(nullptr) are two different
  // ways of having no address.
  if (ip) nic.spec.ip.emplace().ipAddress = ip;
  return nic;
}

// A NIC with the IPv4 address `ip` (may be empty) and IPv6 addresses `v6`.
HostVirtualNic Nic6(const char* ip, const std::vector<std::string>& v6) {
  HostVirtualNic nic = Nic(ip);
  auto& config = nic.spec.ip->ipV6Config.emplace();
  for (const std::string& a : v6) config.ipV6Address.emplace_back().ipAddress = a;
  return nic;
}

HostNetworkInfo Net(std::vector<HostVirtualNic> vnic, std::vector<HostVirtualNic> console) {
  HostNetworkInfo net;
  net.vnic = std::move(vnic);
  net.consoleVnic = std::move(console);
  return net;
}

struct IpCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  std::string name;
  std::optional<HostNetworkInfo> network;
  std::vector<std::string> want;
};

class GetHostIPsTest : public ::testing::TestWithParam<IpCase> {};

TEST_P(GetHostIPsTest, Collects) {
  EXPECT_EQ(GetHostIPs(GetParam().network), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetHostIPsTest,
    ::testing::Values(IpCase{"Absent", std::nullopt, {}},
                      IpCase{"VnicsInOrderSkippingEmpty",
                             Net({Nic("10.0.0.5"), Nic(nullptr), Nic(""), Nic("10.0.1.5")},
                                 {Nic("10.0.0.9")}),
                             {"10.0.0.5", "10.0.1.5"}},
                      IpCase{"ConsoleWhenNoVnicAddress",
                             Net({Nic(nullptr), Nic("")}, {Nic("10.0.0.9"), Nic("")}),
                             {"10.0.0.9"}},
                      IpCase{"NothingAnywhere", Net({}, {Nic(nullptr)}), {}},
                      IpCase{"IPv6AfterEachNicsIPv4",
                             Net({Nic6("10.0.0.5", {"fe80::1", "2001:db8::5"}), Nic6("", {"::1"})},
                                 {Nic("10.0.0.9")}),
                             {"10.0.0.5", "fe80::1", "2001:db8::5", "::1"}}),
    [](const auto& info) { return info.param.name; });

HostSystemIdentificationInfo Id(std::string key, std::string value) {
  HostSystemIdentificationInfo id;
  id.identifierValue = std::move(value);
  id.identifierType.emplace().key = std::move(key);
  return id;
}

HostSystemInfo Info(std::vector<HostSystemIdentificationInfo> ids) {
  HostSystemInfo info;
  info.otherIdentifyingInfo = std::move(ids);
  return info;
}

struct SerialCase {
  std::string name;
  std::optional<HostSystemInfo> info;
  std::string want;
};

class SerialNumberTest : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialNumberTest, Picks) {
  EXPECT_EQ(GetSerialNumberFromOtherInfo(GetParam().info), GetParam().want);
}

// Leaves identifierType unset, so a reader must check for it before using its key.
HostSystemIdentificationInfo Untyped(std::string value) {
  HostSystemIdentificationInfo id;
  id.identifierValue = std::move(value);
  return id;
}

// The first ServiceTag with a real value wins, and the key's case counts. In the last case the
// empty value, the untyped entry and "servicetag" are passed over, which gives "first".
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialNumberTest,
    ::testing::Values(
        SerialCase{"Absent", std::nullopt, ""},
        SerialCase{"PlaceholderSkipped",
                   Info({Id("ServiceTag", "To be filled by O.E.M."), Id("AssetTag", "A-1"),
                         Id("ServiceTag", "5B5RKM2")}),
                   "5B5RKM2"},
        SerialCase{"OnlyPlaceholder", Info({Id("ServiceTag", "To be filled by O.E.M.")}), ""},
        SerialCase{"EmptyAndUntypedSkipped",
                   Info({Id("ServiceTag", ""), Untyped("X"), Id("servicetag", "lower"),
                         Id("ServiceTag", "first"), Id("ServiceTag", "second")}),
                   "first"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vmwp::util
