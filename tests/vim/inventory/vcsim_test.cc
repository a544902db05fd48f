// Inventory walks against the simulator in vCenter mode: a host's cluster
// and its members, the data center above nested folders, the distributed
// port groups of the default switch, list views that are cleaned up.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/background.h"
#include "support/vcsim.h"
#include "vim/inventory/cluster.h"
#include "vim/inventory/datacenter.h"
#include "vim/inventory/hosts.h"
#include "vim/inventory/list_view.h"
#include "vim/inventory/networks.h"
#include "vim/inventory/retrieve.h"
#include "vim/property_collector.h"
#include "vim/types/datastore.h"
#include "vim/types/host.h"
#include "vim/view.h"

namespace vmwp::vim::inventory {
namespace {

using testsupport::Vcsim;
using testsupport::VcsimOptions;

using testsupport::Bg;

// The last path element of every line govc printed that contains `within`.
std::set<std::string> GovcNames(const Vcsim& sim, const std::vector<std::string>& args,
                                const std::string& within = "/") {
  // EXPECT and not ASSERT, since gtest's fatal assertions return without a value and so do not
  // compile in a function that returns a set. A failed run is recorded as a test failure here and
  // the caller gets an empty set.
  auto run = sim.Govc(args);
  EXPECT_TRUE(run.ok()) << run.error().Text();
  std::set<std::string> names;
  if (!run.ok()) return names;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    // The filter looks at the whole path but only the last element is kept: with "/DC0_C0/" as
    // filter, "/x/DC0_C0/h1" gives "h1", while "/x/other/h2" is dropped. The set also folds equal
    // names from different folders into one.
    if (line.find(within) != std::string::npos) names.insert(line.substr(line.rfind('/') + 1));
  }
  return names;
}

// One simulator serves the whole suite, while each test gets its own session and its own list of
// hosts. The tests start from references found in hosts_ and not from fixed ids, and they share
// the simulator's state, so a change one test makes to the inventory is seen by those that run
// after it.
class InventoryVcsimTest : public ::testing::Test {
 protected:
  // Every inventory object one folder deeper than usual, so that walks
  // cross folders that are not the data center's own.
  static void SetUpTestSuite() {
    VcsimOptions options;
    options.flags = {"-folder", "1"};
    auto sim = Vcsim::Start(std::move(options));
    EXPECT_TRUE(sim.ok()) << sim.error().Text();
    // Ownership moves to the raw static pointer, and TearDownTestSuite deletes it. If the start
    // fails the pointer stays null, and SetUp then stops each test.
    if (sim.ok()) sim_ = std::move(sim).value().release();
  }
  static void TearDownTestSuite() {
    delete sim_;
    // Cleared so that a repeated run of the suite in the same process cannot pass SetUp's null
    // check with a dangling pointer.
    sim_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the session
    // and hosts_ without checking them again.
    ASSERT_NE(sim_, nullptr);
    auto s = Session::Connect(Bg(), sim_->url(), TlsSettings{false, sim_->ca_file()});
    ASSERT_TRUE(s.ok()) << s.error().Text();
    session_ = *s;
    auto view =
        CreateContainerView(Bg(), *session_, session_->content().rootFolder, {"HostSystem"}, true);
    ASSERT_TRUE(view.ok()) << view.error().Text();
    // Only these four properties are asked for. A test that reads another field of a host in
    // hosts_ has to add it to this list first.
    auto hosts = RetrieveFromView(Bg(), *session_, *view, "HostSystem",
                                  {"name", "parent", "network", "datastore"});
    ASSERT_TRUE(hosts.ok()) << hosts.error().Text();
    for (const ObjectContent& o : hosts->objects) {
      auto typed = DecodeContent<types::HostSystem>(o);
      ASSERT_TRUE(typed.ok()) << typed.error().Text();
      hosts_.push_back(std::move(typed).value());
    }
  }

  // Returns the first host whose direct parent has exactly this type, or null. The exact
  // comparison matters because a cluster is a kind of ComputeResource in the vSphere model:
  // "ComputeResource" must find only a standalone host. The pointer goes into hosts_ and is valid
  // as long as that vector is not changed.
  const types::HostSystem* HostIn(const std::string& parent_type) const {
    for (const types::HostSystem& h : hosts_) {
      if (h.parent && h.parent->type == parent_type) return &h;
    }
    return nullptr;
  }

  static Vcsim* sim_;
  std::shared_ptr<Session> session_;
  std::vector<types::HostSystem> hosts_;
};

Vcsim* InventoryVcsimTest::sim_ = nullptr;

TEST_F(InventoryVcsimTest, ClusterOfAHostWithItsMembersAndDatacenter) {
  const types::HostSystem* host = HostIn("ClusterComputeResource");
  ASSERT_NE(host, nullptr);
  auto cluster = ClusterOfHost(Bg(), *session_, host->self);
  ASSERT_TRUE(cluster.ok()) << cluster.error().Text();
  // The parent can be dereferenced without a check, because HostIn only returns hosts that have
  // one.
  EXPECT_EQ(cluster->self, *host->parent);
  EXPECT_EQ(cluster->name, "DC0_C0");
  ASSERT_TRUE(cluster->summary && cluster->configuration && cluster->configurationEx);
  EXPECT_EQ(cluster->summary->numHosts, 3);
  EXPECT_GT(cluster->summary->totalMemory, 0);
  // The property is declared with a base type in the vSphere API, so this checks that the concrete
  // type named by the server survives decoding.
  EXPECT_EQ(cluster->configurationEx->type, "ClusterConfigInfoEx");
  ASSERT_TRUE(cluster->host);

  auto members = HostStates(Bg(), *session_, *cluster->host);
  ASSERT_TRUE(members.ok()) << members.error().Text();
  std::set<std::string> names;
  for (size_t i = 0; i < members->size(); ++i) {
    // Compared position by position: the states must come back in the order of the references
    // passed in, which the comparison of name sets below would not notice.
    EXPECT_EQ((*members)[i].self, (*cluster->host)[i]);
    EXPECT_EQ((*members)[i].runtimeConnectionState, "connected");
    names.insert((*members)[i].name.value_or(""));
  }
  // govc serves as the independent second opinion. The path filter keeps the hosts below this
  // cluster and leaves out the standalone one.
  EXPECT_EQ(names, GovcNames(*sim_, {"find", "/", "-type", "h"}, "/DC0_C0/"));

  ASSERT_TRUE(cluster->parent);
  // The walk starts at the cluster's parent, so it also has to work from an object that is neither
  // a host nor a cluster.
  auto dc = DatacenterAbove(Bg(), *session_, *cluster->parent);
  ASSERT_TRUE(dc.ok()) << dc.error().Text();
  EXPECT_EQ(dc->self.type, "Datacenter");
  EXPECT_EQ(dc->name, "DC0");
}

TEST_F(InventoryVcsimTest, AStandaloneHostIsInNoCluster) {
  const types::HostSystem* host = HostIn("ComputeResource");
  ASSERT_NE(host, nullptr);
  auto cluster = ClusterOfHost(Bg(), *session_, host->self);
  ASSERT_FALSE(cluster.ok());
  // The text is checked too, so that an unrelated failure, such as a lost connection, does not
  // pass for the expected answer.
  EXPECT_NE(cluster.error().Text().find("is not in a cluster"), std::string::npos)
      << cluster.error().Text();
  // Its data center is found all the same.
  auto dc = DatacenterAbove(Bg(), *session_, host->self);
  ASSERT_TRUE(dc.ok()) << dc.error().Text();
  EXPECT_EQ(dc->name, "DC0");
  // The root folder has nothing above it.
  EXPECT_FALSE(DatacenterAbove(Bg(), *session_, session_->content().rootFolder).ok());
}

TEST_F(InventoryVcsimTest, DistributedPortgroupsOfTheDefaultSwitch) {
  const types::HostSystem* host = HostIn("ClusterComputeResource");
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->network);
  auto networks = Networks(Bg(), *session_, *host->network);
  ASSERT_TRUE(networks.ok()) << networks.error().Text();
  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(networks->size(), host->network->size());
  for (size_t i = 0; i < networks->size(); ++i) {
    EXPECT_EQ((*networks)[i].self, (*host->network)[i]);
    ASSERT_TRUE((*networks)[i].summary && (*networks)[i].name);
    EXPECT_EQ((*networks)[i].summary->name, *(*networks)[i].name);
  }

  // The host's whole network list goes in, whatever the types in it. The result must hold port
  // groups only, or the comparison with govc at the end fails.
  auto pgs = DistributedPortgroups(Bg(), *session_, *host->network);
  ASSERT_TRUE(pgs.ok()) << pgs.error().Text();
  std::set<std::string> names;
  EXPECT_TRUE(pgs->failed.empty());
  for (const DistributedVirtualPortgroup& pg : pgs->objects) {
    ASSERT_TRUE(pg.config && pg.key);
    EXPECT_EQ(pg.config->key, *pg.key);
    EXPECT_EQ(pg.config->name, pg.name.value_or(""));
    ASSERT_TRUE(pg.config->distributedVirtualSwitch);
    EXPECT_FALSE(pg.config->distributedVirtualSwitch->empty());
    names.insert(pg.config->name);
  }
  // Set equality works both ways: no extra name may appear, and every port group govc finds in the
  // inventory must be reachable from this one host.
  EXPECT_EQ(names, GovcNames(*sim_, {"find", "/", "-type", "DistributedVirtualPortgroup"}));
}

TEST_F(InventoryVcsimTest, DatastoresThroughAListViewThatIsDestroyed) {
  const types::HostSystem* host = HostIn("ClusterComputeResource");
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->datastore && !host->datastore->empty());
  ManagedObjectReference view;
  std::vector<types::Datastore> datastores;
  runtime::Error err =
      WithListView(Bg(), *session_, *host->datastore, [&](const ManagedObjectReference& v) {
        // Copied out of the callback, because the reference is needed again after WithListView has
        // returned.
        view = v;
        auto got = RetrieveObjects<types::Datastore>(Bg(), *session_, *host->datastore, "Datastore",
                                                     {"summary", "info"});
        if (!got.ok()) return got.error();
        datastores = std::move(got).value();
        // A default Error means success; the check after the call relies on this.
        return runtime::Error();
      });
  ASSERT_FALSE(err) << err.Text();
  // Together with the check that the host's list is not empty, this makes the access to the first
  // element valid.
  ASSERT_EQ(datastores.size(), host->datastore->size());
  ASSERT_TRUE(datastores[0].summary);
  EXPECT_EQ(datastores[0].summary->name, "LocalDS_0");
  // The server no longer knows the view.
  EXPECT_FALSE(RetrieveOne(Bg(), *session_, view, {"view"}).ok());
}

}  // namespace
}  // namespace vmwp::vim::inventory
