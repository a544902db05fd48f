// The metrics service against the simulator in vCenter mode, checked
// against govc where the simulator's answers are not random.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "probe_server.h"
#include "support/vcsim.h"
#include "vmware/host_names.h"
#include "vmware/metrics.h"

namespace vmwp::vmware {
namespace {

using testing::TrustTestCa;
using testsupport::Vcsim;

// Cuts the simulator's host names from the inventory paths govc lists: "/DC0/host/DC0_H0/DC0_H0"
// gives "DC0_H0". A failed run is recorded with EXPECT, since ASSERT cannot leave a function that
// returns a value, and yields an empty set. Returning a set keeps comparisons independent of
// listing order.
std::set<std::string> GovcHostNames(const Vcsim& sim) {
  auto run = sim.Govc({"find", "-type", "h", "/"});
  EXPECT_TRUE(run.ok()) << run.error().Text();
  std::set<std::string> names;
  std::istringstream lines(run.ok() ? run->out : "");
  for (std::string line; std::getline(lines, line);) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole line is kept.
    if (!line.empty()) names.insert(line.substr(line.rfind('/') + 1));
  }
  return names;
}

// One simulator serves the whole suite, so what a test changes in it stays changed for those that
// run later. The context and the service object are new for each test, as gtest builds a fixture
// per test.
class MetricsVcsimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TrustTestCa();
    auto sim = Vcsim::Start({});
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    // The suite owns the simulator through this raw pointer until TearDownTestSuite deletes it.
    // After a failed start it is still null.
    sim_ = std::move(sim).value().release();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }

  // A host managed by the simulator's vCenter, configured by an address
  // nothing listens on.
  model::Host Managed() const {
    model::Host h;
    h.Address = "192.0.2.1";
    h.VCenterIP = sim_->host_port();
    h.Username = sim_->username();
    h.Password = sim_->password();
    return h;
  }

  static Vcsim* sim_;
  const runtime::Context ctx_ = runtime::Context::Background();
  metrics m_;
};

Vcsim* MetricsVcsimTest::sim_ = nullptr;

// Nothing listens on the address from Managed(), so getting a session proves that VCenterIP is
// preferred to it.
TEST_F(MetricsVcsimTest, ManagedHostConnectsToTheVCenter) {
  auto session = m_.NewClient(ctx_, Managed());
  ASSERT_TRUE(session.ok()) << session.error().Text();
  EXPECT_TRUE((*session)->content().IsVCenter());
  EXPECT_EQ((*session)->url(), sim_->sdk_url());

  model::Host nowhere = Managed();
  nowhere.VCenterIP = "";  // falls back to the address, where nothing listens
  auto failed = m_.NewClient(ctx_, nowhere);
  ASSERT_FALSE(failed.ok());
  // A search from position 0 can match only at the start, so it gives 0 for this prefix and npos
  // otherwise. Nothing stands after "vcenterIP" because the field was cleared; the cause that
  // follows is not compared.
  EXPECT_EQ(
      failed.error().Text().rfind(
          "failed to create vmware client for host with IP : 192.0.2.1 vcenterIP , error is ", 0),
      0u)
      << failed.error().Text();
}

TEST_F(MetricsVcsimTest, ValidateCredentialListsEveryManagedHost) {
  Credential c;
  c.Address = sim_->host_port();
  c.Username = sim_->username();
  c.Password = sim_->password();
  auto names = m_.ValidateCredential(c);
  ASSERT_TRUE(names.ok()) << names.error().Text();
  std::set<std::string> keys;
  for (const auto& [name, address] : *names) {
    keys.insert(name);
    EXPECT_EQ(address, "127.0.0.1") << name;  // every simulated host's vmk0
  }
  EXPECT_EQ(keys, GovcHostNames(*sim_));
  // Two empty sets would compare equal above; the count rules that out.
  EXPECT_EQ(keys.size(), 4u);
}

TEST_F(MetricsVcsimTest, ThirteenCountersOfEveryHostInOneQuery) {
  auto session = m_.NewClient(ctx_, Managed());
  ASSERT_TRUE(session.ok()) << session.error().Text();
  auto hosts = m_.HostSystems(ctx_, **session, Managed(), {"summary", "datastore"});
  ASSERT_TRUE(hosts.ok()) << hosts.error().Text();
  ASSERT_EQ(hosts->size(), 4u);
  auto metrics = m_.EntitiesMetrics(ctx_, **session, *hosts);
  ASSERT_TRUE(metrics.ok()) << metrics.error().Text();
  // The loop indexes both lists with one i, so a length mismatch has to end the test here.
  ASSERT_EQ(metrics->size(), hosts->size());
  for (size_t i = 0; i < hosts->size(); ++i) {
    const vim::perf::EntityMetric& e = (*metrics)[i];
    EXPECT_EQ(e.entity, (*hosts)[i].self);
    EXPECT_EQ(e.sampleInfo.size(), 1u);
    std::vector<std::string> names;
    for (const auto& s : e.series) {
      names.push_back(s.name);
      EXPECT_LE(s.values.size(), 1u) << s.name;  // the simulator drops zero values
    }
    // Compares order as well as names: a counter without values must still have its series, at its
    // place in the list.
    EXPECT_EQ(names, listPerformanceMetrics());
  }
}

TEST_F(MetricsVcsimTest, DatastoresOfAHostInItsOrder) {
  auto session = m_.NewClient(ctx_, Managed());
  ASSERT_TRUE(session.ok()) << session.error().Text();
  auto hosts = m_.HostSystems(ctx_, **session, Managed(), {"datastore"});
  ASSERT_TRUE(hosts.ok()) << hosts.error().Text();
  ASSERT_FALSE(hosts->empty());
  const vim::types::HostSystem& host = hosts->front();
  ASSERT_TRUE(host.datastore && !host.datastore->empty());
  auto datastores = m_.CollectDatastores(ctx_, **session, host);
  ASSERT_TRUE(datastores.ok()) << datastores.error().Text();
  ASSERT_EQ(datastores->size(), host.datastore->size());
  for (size_t i = 0; i < datastores->size(); ++i) {
    // References are compared position by position, so the same datastores in another order would
    // fail.
    EXPECT_EQ((*datastores)[i].self, (*host.datastore)[i]);
    ASSERT_TRUE((*datastores)[i].summary);
    EXPECT_EQ((*datastores)[i].summary->name, "LocalDS_0");
  }
}

TEST_F(MetricsVcsimTest, EventsOfAWindow) {
  auto session = m_.NewClient(ctx_, Managed());
  ASSERT_TRUE(session.ok()) << session.error().Text();
  auto run = sim_->Govc({"vm.power", "-off", "DC0_H0_VM1"});
  ASSERT_TRUE(run.ok() && run->status.Success()) << (run.ok() ? run->err : "");
  // Read after the power-off, so the window's end is not earlier than the change.
  auto now = std::chrono::system_clock::now();
  auto events = m_.CollectEvents(ctx_, **session,
                                 vim::events::TimeFilter(now - std::chrono::minutes(20), now));
  ASSERT_TRUE(events.ok()) << events.error().Text();
  // The simulator ignores the window and keeps its latest events only, so
  // the power-off just made is among them.
  EXPECT_TRUE(std::any_of(events->begin(), events->end(), [](const Event& e) {
    return e.Message.find("DC0_H0_VM1") != std::string::npos && !e.CreatedTimeUTC.IsZero();
  }));
}

}  // namespace
}  // namespace vmwp::vmware
