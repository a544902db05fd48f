// Provisioning records of real simulated hosts, read through the plugin's
// own vSphere clients and checked against what govc reads.
#include <gtest/gtest.h>

#include <sstream>

#include "config/holder.h"
#include "json/record.h"
#include "logger/log_capture.h"
#include "registration/recording_agent_client.h"
#include "registration/registration.h"
#include "support/start_vcsim.h"
#include "support/test_tls.h"
#include "support/vcsim.h"
#include "vmware/new_client.h"

namespace vmwp::registration {
namespace {

using resourceModel::agent::ProvisioningData;
using testsupport::Vcsim;
using testsupport::VcsimOptions;

// Installs a fresh config whose set field is the test CA path, replacing the one the process held.
// Both tests call it before they create a client.
void TrustTestCa() {
  auto tls = testsupport::LoadTestTls();
  ASSERT_TRUE(tls.ok()) << tls.error().Text();
  auto cfg = std::make_shared<config::Config>();
  cfg->TLSCAFile = tls->ca_file;
  config::Holder().ReplaceConfig(cfg);
}

using testsupport::StartVcsim;

// Properties of one object, one line each, as govc prints them.
std::vector<std::string> Govc(const Vcsim& sim, const std::vector<std::string>& args) {
  auto run = sim.Govc(args);
  EXPECT_TRUE(run.ok()) << run.error().Text();
  std::vector<std::string> lines;
  // A run that could not be carried out gives an empty list. Callers compare the list's size with
  // the number of lines they asked for, so this shows up there as well.
  if (!run.ok()) return lines;
  EXPECT_TRUE(run->status.Success()) << run->err;
  std::istringstream in(run->out);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are dropped, so a property printed as empty shortens the list instead of holding
    // its place.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// ReadHost fills this by position, so the order of the fields must stay that of the property paths
// it requests.
struct GovcHost {
  std::string name, uuid, fullName, cpuModel, vendor;
};

GovcHost ReadHost(const Vcsim& sim, const std::string& path) {
  auto v = Govc(sim, {"object.collect", "-s", path, "summary.config.name",
                      "hardware.systemInfo.uuid", "summary.config.product.fullName",
                      "summary.hardware.cpuModel", "hardware.systemInfo.vendor"});
  EXPECT_EQ(v.size(), 5u);
  // A failed EXPECT does not stop the test, so the list is brought to five entries to keep the
  // indexes below valid. Missing values become empty strings.
  v.resize(5);
  return {v[0], v[1], v[2], v[3], v[4]};
}

// Without a vcenter the client is pointed straight at address. With one, VCenterIP carries the
// simulator's address and address only names the host. The GUID is derived from the uuid, so "ab"
// gives "guid-ab".
model::Host HostFor(const std::string& address, const std::string& uuid,
                    const std::string& vcenter = "") {
  model::Host h;
  h.Address = address;
  h.VCenterIP = vcenter;
  h.Username = "monitor";
  h.Password = "secret";
  h.UUID = uuid;
  h.GUID = "guid-" + uuid;
  return h;
}

// The hardware UUID has to appear twice, in SysInfo and as VMHostUUID. OS version and MAC address
// are only checked for being filled in, since GovcHost holds no value to compare them with.
void ExpectRecordOf(const ProvisioningData& p, const GovcHost& want) {
  EXPECT_EQ(p.SysInfo.HostName, want.name);
  EXPECT_EQ(p.SysInfo.VirtualMachineUUID, want.uuid);
  EXPECT_EQ(p.VMHostUUID, want.uuid);
  EXPECT_EQ(p.SysInfo.OSName, want.fullName);
  EXPECT_EQ(p.SysInfo.ProcessorType, want.cpuModel);
  EXPECT_EQ(p.SysInfo.SystemManufacturerRef, want.vendor);
  EXPECT_EQ(p.SysInfo.EndpointType, "Vmware-Esxi");
  EXPECT_FALSE(p.SysInfo.OSVersion.empty());
  EXPECT_FALSE(p.SysInfo.MACAddress.empty());
}

TEST(RegistrationVcsimTest, DirectHostIsRegisteredWithItsOwnProperties) {
  TrustTestCa();
  VcsimOptions esx;
  esx.esx = true;
  auto sim = StartVcsim(esx);
  ASSERT_NE(sim, nullptr);
  auto paths = Govc(*sim, {"find", "/", "-type", "h"});
  // The path is taken from the inventory rather than written down, and paths[0] is read next, so
  // exactly one host must be found.
  ASSERT_EQ(paths.size(), 1u);
  const GovcHost want = ReadHost(*sim, paths[0]);

  auto client = vmware::Newclient().NewClient(runtime::Context::Background(),
                                              HostFor(sim->host_port(), want.uuid),
                                              vmware::SessionExpiryQueue());
  ASSERT_TRUE(client.ok()) << client.error().Text();
  HostMap hosts{
      {want.uuid, {model::HostInformation{want.uuid, "g", "10.20.30.40", "", "", "k"}, *client}}};
  auto log = logger::testing::CaptureLog("registration-vcsim-direct");
  testing::RecordingAgentClient agent;
  auto factory = NewRegisterationFactory(NewRegistrationService(log.log), log.log);
  // RegisterHost returns an error value that tests false on success.
  ASSERT_FALSE(factory->RegisterHost("tx", hosts, agent, "/vmware/registration", want.uuid));

  auto sent = agent.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // The whole header map is compared, so an extra header fails too. The empty registration id is
  // sent as "0", and the same "0" is expected as LegacyRegID in the body.
  EXPECT_EQ(sent[0].headers, (protocol::HeaderMap{{"Lumora-Esxi-Host-Id", want.uuid},
                                                  {"Lumora-Ipaddress", "10.20.30.40"},
                                                  {"Lumora-Regid", "0"}}));
  ProvisioningData p;
  ASSERT_FALSE(json::Unmarshal(sent[0].body, p)) << sent[0].body;
  ExpectRecordOf(p, want);
  EXPECT_EQ(p.Mapping.LegacyRegID, "0");
}

TEST(RegistrationVcsimTest, VCenterManagedHostAndTheVCenterItself) {
  TrustTestCa();
  auto sim = StartVcsim();
  ASSERT_NE(sim, nullptr);
  const GovcHost want = ReadHost(*sim, "/DC0/host/DC0_C0/DC0_C0_H1");

  auto client = vmware::Newclient().NewClient(runtime::Context::Background(),
                                              HostFor("127.0.0.1", want.uuid, sim->host_port()),
                                              vmware::SessionExpiryQueue());
  ASSERT_TRUE(client.ok()) << client.error().Text();
  ASSERT_TRUE((*client)->IsVC());
  HostMap hosts{
      {want.uuid,
       {model::HostInformation{want.uuid, "g", "127.0.0.1", sim->host_port(), "reg-h1", "k"},
        *client}}};
  auto log = logger::testing::CaptureLog("registration-vcsim-vc");
  auto service = NewRegistrationService(log.log);
  // This call finds the client through the host map and takes the registration id "reg-h1" from
  // the entry, whereas the call for all hosts further down gets only the client.
  auto managed = service->GetVCenterManagedHostRegistrationData("tx", hosts, want.uuid);
  ASSERT_TRUE(managed.ok()) << managed.error().Text();
  ExpectRecordOf(*managed, want);
  EXPECT_EQ(managed->Mapping.LegacyRegID, "reg-h1");

  auto all = service->GetAllVCenterManagedHostRegistrationData("tx", **client);
  ASSERT_TRUE(all.ok()) << all.error().Text();
  // The expected count comes from govc's own search, so it follows the simulator's inventory
  // rather than a fixed number.
  EXPECT_EQ(all->size(), Govc(*sim, {"find", "/", "-type", "h"}).size());
  ASSERT_TRUE(all->contains(want.uuid));
  EXPECT_EQ(all->at(want.uuid).SysInfo.HostName, want.name);

  // The dash stands for the root object. The order of the four paths decides which about[] index
  // each check below uses.
  auto about =
      Govc(*sim, {"object.collect", "-s", "-", "content.about.fullName", "content.about.version",
                  "content.about.instanceUuid", "content.about.osType"});
  auto vc = service->GetVCenterRegistrationData(**client, "tx");
  ASSERT_TRUE(vc.ok()) << vc.error().Text();
  ASSERT_EQ(about.size(), 4u);
  // For the vCenter itself the host name is the product's full name, not a network name.
  EXPECT_EQ(vc->SysInfo.HostName, about[0]);
  EXPECT_EQ(vc->SysInfo.OSVersion, about[1]);
  EXPECT_EQ(vc->SysInfo.VirtualMachineUUID, about[2]);
  EXPECT_EQ(vc->SysInfo.OSType, about[3]);
  EXPECT_EQ(vc->SysInfo.EndpointType, "Vmware-Vcenter");
  EXPECT_TRUE(log.Has("Collecting VCenter Registration Data"));
}

}  // namespace
}  // namespace vmwp::registration
