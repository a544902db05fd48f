// Clients against the vSphere simulator: the version probe, a direct host's
// queries and mapping, a vCenter-managed host picked out by its address in
// an inventory whose hosts have distinct addresses, health, and the notice
// of a session the server dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "model/payload.h"
#include "probe_server.h"
#include "support/eventually.h"
#include "support/read_file.h"
#include "support/start_vcsim.h"
#include "support/vcsim.h"
#include "util/host_values.h"
#include "vmware/convert.h"
#include "vmware/metrics.h"
#include "vmware/new_client.h"
#include "vmware/tls_config.h"
#include "vmware/version.h"

namespace vmwp::vmware {
namespace {

using testsupport::Vcsim;
using testsupport::VcsimOptions;

using testsupport::StartVcsim;

using testsupport::Lines;

std::string GovcOut(const Vcsim& sim, const std::vector<std::string>& args) {
  auto run = sim.Govc(args);
  EXPECT_TRUE(run.ok()) << run.error().Text();
  if (!run.ok()) return {};
  EXPECT_TRUE(run->status.Success()) << run->err;
  return run->out;
}

// Names of the virtual machines govc sees, optionally only those of one
// host (a managed-object reference such as HostSystem:host-21).
std::set<std::string> GovcVmNames(const Vcsim& sim, const std::string& host_ref = "") {
  std::set<std::string> names;
  if (host_ref.empty()) {
    for (const auto& path : Lines(GovcOut(sim, {"find", "/", "-type", "m"}))) {
      names.insert(path.substr(path.rfind('/') + 1));
    }
    return names;
  }
  std::string refs = GovcOut(sim, {"object.collect", "-s", host_ref, "vm"});
  refs.erase(std::remove(refs.begin(), refs.end(), '\n'), refs.end());
  std::istringstream list(refs);
  for (std::string ref; std::getline(list, ref, ',');) {
    std::string name = GovcOut(sim, {"object.collect", "-s", ref, "name"});
    names.insert(Lines(name).at(0));
  }
  return names;
}

std::set<std::string> NamesOf(const std::vector<resourceModel::vmware::VirtualMachine>& vms) {
  std::set<std::string> names;
  for (const auto& vm : vms) names.insert(vm.Name);
  return names;
}

model::Host HostFor(const std::string& address, const std::string& vcenter = "") {
  model::Host h;
  h.Address = address;
  h.VCenterIP = vcenter;
  h.Username = "monitor";
  h.Password = "p@ss:w/rd";
  h.UUID = "uuid-" + address;
  h.GUID = "guid-" + address;
  return h;
}

class DirectHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::TrustTestCa();
    VcsimOptions options;
    options.esx = true;
    sim_ = StartVcsim(options).release();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(sim_, nullptr); }

  static Vcsim* sim_;
};

Vcsim* DirectHostTest::sim_ = nullptr;

TEST_F(DirectHostTest, ProbeReadsTheSimulatorsVersion) {
  auto v = getHostVersion(runtime::Context::Background(), ConfiguredTls(), sim_->host_port());
  ASSERT_TRUE(v.ok()) << v.error().Text();
  EXPECT_FLOAT_EQ(*v, 6.5f);
}

TEST_F(DirectHostTest, MappingPutsEveryGuestOnTheOneHost) {
  auto client = Newclient().NewClient(runtime::Context::Background(), HostFor(sim_->host_port()),
                                      SessionExpiryQueue());
  ASSERT_TRUE(client.ok()) << client.error().Text();
  EXPECT_FALSE((*client)->IsVC());
  EXPECT_EQ((*client)->Host(), sim_->host_port());

  auto hosts = (*client)->GetHostInfo({"HostSystem"}, {"summary", "config"});
  ASSERT_TRUE(hosts.ok()) << hosts.error().Text();
  ASSERT_EQ(hosts->size(), 1u);
  EXPECT_TRUE((*hosts)[0].summary && (*hosts)[0].config);
  EXPECT_FALSE((*hosts)[0].vm) << "a property that was not asked for stays absent";

  auto server = (*client)->BuildHostGuestMapping();
  ASSERT_TRUE(server.ok()) << server.error().Text();
  EXPECT_FALSE(server->IsVCenter);
  EXPECT_EQ(server->Product.Type, "ESXi");
  EXPECT_FALSE(server->Product.Version.empty());
  EXPECT_EQ(server->Address, sim_->host_port());
  EXPECT_EQ(server->UUID, "uuid-" + sim_->host_port());
  EXPECT_EQ(server->GUID, "guid-" + sim_->host_port());
  ASSERT_EQ(server->Hosts.size(), 1u);
  const auto& host = server->Hosts[0];
  EXPECT_EQ(host.Product.Type, "ESXi");
  EXPECT_EQ(host.State, "poweredOn");
  EXPECT_FALSE(host.UUID.empty());
  ASSERT_TRUE(host.Details);
  EXPECT_FALSE(host.Details->Hostname.empty());
  const std::set<std::string> expected = GovcVmNames(*sim_);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(NamesOf(host.VirtualMachines), expected);
  for (const auto& vm : host.VirtualMachines) {
    EXPECT_FALSE(vm.UUID.empty()) << vm.Name;
    EXPECT_FALSE(vm.SelfName.empty()) << vm.Name;
  }
}

TEST_F(DirectHostTest, HealthOfARealEndpointWithoutItsWsdl) {
  auto client = Newclient().NewClient(runtime::Context::Background(), HostFor(sim_->host_port()),
                                      SessionExpiryQueue());
  ASSERT_TRUE(client.ok()) << client.error().Text();
  // The simulator has no WSDL to serve; real hosts answer 200.
  HealthResult r = (*client)->Health();
  EXPECT_EQ(r.status.State, "poweredOff");
  EXPECT_EQ(r.status.Error, "unexpected response code 404");
  EXPECT_EQ(r.status.Address, sim_->host_port());
}

// A session the server ended is logged in anew by the endpoint and the
// call made once more on it: the caller gets its answer, every client of
// the endpoint keeps working on the one new session, and no client needs
// replacing (nothing goes to the expiry queue).
TEST_F(DirectHostTest, ATerminatedSessionIsLoggedInAnewForTheCall) {
  SessionExpiryQueue expiry;
  model::Host host = HostFor(sim_->host_port());
  host.Username = "expiring-user";
  Newclient opener;
  auto client = opener.NewClient(runtime::Context::Background(), host, expiry);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  auto other = opener.NewClient(runtime::Context::Background(), host, expiry);
  ASSERT_TRUE(other.ok()) << other.error().Text();
  auto sessionsOfTheUser = [&] {
    std::vector<std::string> keys;
    for (const auto& line : Lines(GovcOut(*sim_, {"session.ls"}))) {
      if (line.find("expiring-user") != std::string::npos)
        keys.push_back(line.substr(0, line.find(' ')));
    }
    return keys;
  };
  const auto before = sessionsOfTheUser();
  ASSERT_EQ(before.size(), 1u) << "the two clients share one login";
  GovcOut(*sim_, {"session.rm", before[0]});

  auto hosts = (*client)->GetHostInfo({"HostSystem"}, {"summary"});
  ASSERT_TRUE(hosts.ok()) << hosts.error().Text();
  EXPECT_EQ(hosts->size(), 1u);
  auto again = (*other)->GetHostInfo({"HostSystem"}, {"summary"});
  ASSERT_TRUE(again.ok()) << again.error().Text();
  const auto after = sessionsOfTheUser();
  ASSERT_EQ(after.size(), 1u) << "one new login for both clients";
  EXPECT_NE(after[0], before[0]);
  EXPECT_FALSE(expiry.TryRecv());
}

// A vCenter whose four hosts have the addresses 10.0.0.1 to 10.0.0.4: the
// default inventory saved, its hosts' addresses rewritten, loaded again.
class ManagedHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::TrustTestCa();
    dir_ = new std::string(std::filesystem::temp_directory_path() /
                           ("vmw-inventory-" + std::to_string(::getpid())));
    auto saved = testsupport::SaveInventoryWithHostAddresses(
        *dir_, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"});
    ASSERT_TRUE(saved.ok()) << saved.error().Text();
    VcsimOptions options;
    options.flags = {"-load", *dir_};
    sim_ = StartVcsim(options).release();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
    if (dir_) std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(sim_, nullptr); }

  static Vcsim* sim_;
  static std::string* dir_;
};

Vcsim* ManagedHostTest::sim_ = nullptr;
std::string* ManagedHostTest::dir_ = nullptr;

TEST_F(ManagedHostTest, MappingKeepsOnlyTheHostAtTheConfiguredAddress) {
  auto client = Newclient().NewClient(runtime::Context::Background(),
                                      HostFor("10.0.0.3", sim_->host_port()), SessionExpiryQueue());
  ASSERT_TRUE(client.ok()) << client.error().Text();
  EXPECT_TRUE((*client)->IsVC());
  EXPECT_EQ((*client)->Host(), sim_->host_port());

  // Which host has the address, and what govc says runs on it.
  auto all = (*client)->GetHostInfo({"HostSystem"}, {"config", "summary"});
  ASSERT_TRUE(all.ok()) << all.error().Text();
  ASSERT_EQ(all->size(), 4u);
  std::string ref, uuid;
  vim::ManagedObjectReference self;
  for (const auto& h : *all) {
    auto ips = util::GetHostIPs(h.config->network);
    if (std::find(ips.begin(), ips.end(), "10.0.0.3") == ips.end()) continue;
    EXPECT_TRUE(ref.empty()) << "two hosts with one address";
    self = h.self;
    ref = h.self.type + ":" + h.self.value;
    uuid = h.summary->hardware->uuid;
  }
  ASSERT_FALSE(ref.empty());

  auto server = (*client)->BuildHostGuestMapping();
  ASSERT_TRUE(server.ok()) << server.error().Text();
  EXPECT_TRUE(server->IsVCenter);
  // A real vCenter's product name maps to "vCenter"; the simulator names
  // itself otherwise and keeps its own name.
  EXPECT_EQ(server->Product.Type, getHostType((*client)->GOVClient()->content().about.name));
  EXPECT_FALSE(server->Product.Version.empty());
  EXPECT_EQ(server->Address, sim_->host_port());
  ASSERT_EQ(server->Hosts.size(), 1u);
  const auto& host = server->Hosts[0];
  EXPECT_EQ(host.UUID, uuid);
  EXPECT_EQ(host.Product.Type, "ESXi");
  ASSERT_TRUE(host.Details);
  EXPECT_FALSE(host.Details->Network.empty());
  EXPECT_EQ(NamesOf(host.VirtualMachines), GovcVmNames(*sim_, ref));
  EXPECT_EQ(host.VirtualMachines.size(), host.VirtualMachineSelfNames.size());

  // Only the host's own guests are read, and the record is the one that
  // reading every guest of the vCenter and keeping the host's gives.
  auto own = (*client)->GetVirtualMachines(self);
  auto every = (*client)->GetVirtualMachines(std::nullopt);
  ASSERT_TRUE(own.ok() && every.ok());
  EXPECT_EQ(NamesOf(*own), NamesOf(host.VirtualMachines));
  EXPECT_LT(own->size(), every->size());
  const auto bySelfName = transformToMap(*every);
  resourceModel::vmware::Server expected = *server;
  expected.Hosts[0].VirtualMachines.clear();
  for (const std::string& name : host.VirtualMachineSelfNames) {
    auto it = bySelfName.find(name);
    if (it != bySelfName.end()) expected.Hosts[0].VirtualMachines.push_back(it->second);
  }
  EXPECT_EQ(model::Payload::Of(*server).json, model::Payload::Of(expected).json);
}

// Through a vCenter, the host systems of a collection are those the callers
// would pick from all of them (the hosts whose addresses hold the configured
// one), in the same order and with the same properties; without the
// configuration to pick by, all of them.
TEST_F(ManagedHostTest, HostSystemsAreThoseTheCallersPick) {
  const runtime::Context ctx = runtime::Context::Background();
  struct Case {
    const char* address;
    std::vector<std::string> paths;
    std::vector<std::string> addresses;  // of the expected hosts, in view order
  };
  const Case cases[] = {
      {"10.0.0.3", {"config", "summary"}, {"10.0.0.3"}},
      {"10.0.0.1", {"config"}, {"10.0.0.1"}},
      {"10.9.9.9", {"config", "summary"}, {}},
      // No configuration asked for: nothing to pick by, so every host.
      {"10.0.0.3", {"summary"}, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}},
  };
  metrics service;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.paths.front() + "...");
    const model::Host h = HostFor(c.address, sim_->host_port());
    auto session = service.NewClient(ctx, h);
    ASSERT_TRUE(session.ok()) << session.error().Text();
    auto client = Newclient().NewClient(ctx, h, SessionExpiryQueue());
    ASSERT_TRUE(client.ok()) << client.error().Text();
    // Every host, as a plain view retrieval gives them: the reference.
    auto all = (*client)->GetHostInfo({"HostSystem"}, {"config", "summary"});
    ASSERT_TRUE(all.ok()) << all.error().Text();
    std::vector<std::string> expected;
    for (const auto& hs : *all) {
      for (const std::string& want : c.addresses) {
        const auto ips = util::GetHostIPs(hs.config->network);
        if (std::find(ips.begin(), ips.end(), want) != ips.end()) expected.push_back(hs.self.value);
      }
    }
    ASSERT_EQ(expected.size(), c.addresses.size());

    auto got = service.HostSystems(ctx, **session, h, c.paths);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    const auto asked = [&](const char* path) {
      return std::find(c.paths.begin(), c.paths.end(), path) != c.paths.end();
    };
    std::vector<std::string> refs;
    for (const auto& hs : *got) {
      refs.push_back(hs.self.value);
      EXPECT_EQ(hs.summary.has_value(), asked("summary"));
      EXPECT_EQ(hs.config.has_value(), asked("config"));
      if (hs.config) {
        EXPECT_TRUE(hs.config->network && hs.config->product) << "the whole config";
      }
    }
    EXPECT_EQ(refs, expected);
  }
}

TEST_F(ManagedHostTest, UnknownAddressHasNoHostAndHealthProbesTheHostItself) {
  auto client = Newclient().NewClient(runtime::Context::Background(),
                                      HostFor("10.9.9.9", sim_->host_port()), SessionExpiryQueue());
  ASSERT_TRUE(client.ok()) << client.error().Text();
  auto server = (*client)->BuildHostGuestMapping();
  ASSERT_FALSE(server.ok());
  EXPECT_EQ(server.error().Text(), "no host information available");

  // The managed host is probed at its own address; the record names the
  // vCenter the client's session goes to.
  auto wsdl = testing::ProbeServer::Start();
  ASSERT_TRUE(wsdl.ok()) << wsdl.error().Text();
  (*wsdl)->Set("/sdk/vimService.wsdl", {200, "<definitions/>", false});
  HealthResult r = (*client)->VCManagedHostHealth((*wsdl)->address());
  EXPECT_EQ(r.status.State, "poweredOn");
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.status.Address, sim_->host_port());
  EXPECT_EQ((*wsdl)->Hits("/sdk/vimService.wsdl"), 1);
}

}  // namespace
}  // namespace vmwp::vmware
