// The JSON form of the host-to-guest mapping: key names and order, what is
// left out when empty, and the endpoint keys that appear only when set.
#include "resourceModel/vmware/server.h"

#include <gtest/gtest.h>

namespace vmwp::resourceModel::vmware {
namespace {

// Accepts any record json::Marshal can handle. On failure it reports the error and returns an
// empty string, which then fails the caller's comparison as well.
std::string ToJson(const auto& v) {
  auto text = json::Marshal(v);
  EXPECT_TRUE(text.ok()) << text.error().Text();
  return text.ok() ? *text : std::string();
}

TEST(ServerJson, FullMappingKeysInOrder) {
  VirtualMachine on;
  on.UUID = "u1";
  on.Name = "web";
  on.Type = "Ubuntu Linux (64-bit)";
  on.LocationID = "loc";
  on.InstanceUUID = "i1";
  on.State = "poweredOn";
  // The self name is set here and listed again in the host's VirtualMachineSelfNames, yet "vm-42"
  // occurs nowhere in the expected text: neither field is written.
  on.SelfName = "vm-42";
  // The second card has no addresses, so its "ip" key is left out, while "connected" is written
  // even when false.
  on.Details = GuestInfo{"Ubuntu",
                         "web.local",
                         "10.0.0.9",
                         {NIC{"VM Network", "00:50:56:aa:bb:cc", true, {"10.0.0.9", "fe80::1"}},
                          NIC{"Backup", "00:50:56:aa:bb:cd", false, {}}}};
  // This machine never gets Details, so the key is absent. Its unset uuid, type and ids are still
  // written as empty strings.
  VirtualMachine off;
  off.Name = "db";
  off.State = "poweredOff";

  HostSystem host;
  // The product has no key of its own: type and version appear directly among the host's keys, and
  // the same holds for the server.
  host.Product = {"ESXi", "8.0.2"};
  host.Details = HostInfo{"esx1.local", {{"00:50:56:01:02:03", {"10.0.0.5"}}}};
  host.State = "poweredOn";
  host.UUID = "h1";
  host.VirtualMachineSelfNames = {"vm-42"};
  host.VirtualMachines = {on, off};

  Server server;
  server.Product = {"ESXi", "8.0.2"};
  server.UUID = "uuid-1";
  server.GUID = "guid-1";
  server.Address = "10.0.0.5";
  server.Hosts = {host};

  // The raw strings need the j delimiter because the text contains a parenthesis followed by a
  // quote, in "(64-bit)", which would end a plain raw string early.
  EXPECT_EQ(
      ToJson(server),
      R"j({"type":"ESXi","version":"8.0.2","uuid":"uuid-1","guid":"guid-1","address":"10.0.0.5",)j"
      R"j("hosts":[{"type":"ESXi","version":"8.0.2","details":{"hostname":"esx1.local",)j"
      R"j("network":{"00:50:56:01:02:03":["10.0.0.5"]}},"state":"poweredOn","uuid":"h1",)j"
      R"j("virtualMachines":[{"uuid":"u1","name":"web","type":"Ubuntu Linux (64-bit)",)j"
      R"j("locationId":"loc","instanceUuid":"i1","state":"poweredOn","details":{"os":"Ubuntu",)j"
      R"j("hostname":"web.local","ip":"10.0.0.9","network":[{"name":"VM Network",)j"
      R"j("mac":"00:50:56:aa:bb:cc","connected":true,"ip":["10.0.0.9","fe80::1"]},)j"
      R"j({"name":"Backup","mac":"00:50:56:aa:bb:cd","connected":false}]}},)j"
      R"j({"uuid":"","name":"db","type":"","locationId":"","instanceUuid":"",)j"
      R"j("state":"poweredOff"}]}],"isVCenter":false})j");
}

TEST(ServerJson, EmptyRecordsKeepTheirAlwaysWrittenKeys) {
  EXPECT_EQ(ToJson(Server{}), R"j({"uuid":"","guid":"","address":"","isVCenter":false})j");
  HostSystem host;
  // Details that are set but empty still write an object with the hostname key, unlike Details
  // never set. The empty product leaves out both type and version.
  host.Details = HostInfo{};
  EXPECT_EQ(ToJson(host), R"j({"details":{"hostname":""},"state":"","uuid":""})j");
}

TEST(ServerJson, EndpointKeysSitBesideTheRecordsOwnWhenSet) {
  VirtualMachine vm;
  // A null Endpoint writes none of the endpoint keys. Once it is set, hasAgent and monitored are
  // written even when false, whereas empty ids stay out. The endpoint keys come ahead of the
  // record's own.
  vm.Endpoint = std::make_shared<EndpointInfo>();
  vm.Endpoint->EndpointID = "ep-1";
  vm.Endpoint->Monitored = true;
  vm.Name = "web";
  EXPECT_EQ(ToJson(vm),
            R"j({"endpointId":"ep-1","hasAgent":false,"monitored":true,"uuid":"","name":"web",)j"
            R"j("type":"","locationId":"","instanceUuid":"","state":""})j");

  // The host follows the same rule, with its product type placed after the endpoint keys.
  HostSystem host;
  host.Endpoint = std::make_shared<EndpointInfo>();
  host.Endpoint->PartnerID = "p";
  host.Product.Type = "ESXi";
  EXPECT_EQ(ToJson(host),
            R"j({"partnerId":"p","hasAgent":false,"monitored":false,"type":"ESXi","state":"",)j"
            R"j("uuid":""})j");
}

TEST(ServerJson, ReadsBackWhatItWrites) {
  // The input is written by hand and puts the host's details after its uuid, where the writer puts
  // them before its state, so reading must not depend on key order. The machine also lacks a uuid,
  // which must not fail the read.
  const std::string text =
      R"j({"type":"vCenter","version":"8.0","uuid":"u","guid":"g","address":"vc:443",)j"
      R"j("hosts":[{"siteId":"s1","type":"ESXi","state":"poweredOn","uuid":"h",)j"
      R"j("details":{"hostname":"esx","network":{"m":["1.2.3.4"]}},)j"
      R"j("virtualMachines":[{"name":"a","state":"poweredOn","details":{"os":"x","ip":"1.1.1.1"}}]}],)j"
      R"j("isVCenter":true})j";
  Server server;
  ASSERT_FALSE(json::Unmarshal(text, server));
  EXPECT_EQ(server.Product.Type, "vCenter");
  EXPECT_TRUE(server.IsVCenter);
  ASSERT_EQ(server.Hosts.size(), 1u);
  const HostSystem& h = server.Hosts[0];
  // A lone siteId is enough for the reader to create the Endpoint. The machine below has no
  // endpoint key, so its pointer stays null.
  ASSERT_NE(h.Endpoint, nullptr);
  EXPECT_EQ(h.Endpoint->SiteID, "s1");
  ASSERT_TRUE(h.Details);
  EXPECT_EQ(h.Details->Network.at("m"), std::vector<std::string>{"1.2.3.4"});
  ASSERT_EQ(h.VirtualMachines.size(), 1u);
  EXPECT_EQ(h.VirtualMachines[0].Endpoint, nullptr);
  ASSERT_TRUE(h.VirtualMachines[0].Details);
  EXPECT_EQ(h.VirtualMachines[0].Details->IPAddress, "1.1.1.1");
}

}  // namespace
}  // namespace vmwp::resourceModel::vmware
