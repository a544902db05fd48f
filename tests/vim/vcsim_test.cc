// The SOAP layer against the vSphere simulator: sessions, views, retrieval,
// faults and cancellation over verified TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "support/background.h"
#include "support/start_vcsim.h"
#include "support/vcsim.h"
#include "vim/fault.h"
#include "vim/property_collector.h"
#include "vim/session.h"
#include "vim/view.h"
#include "vim/xml.h"

namespace vmwp::vim {
namespace {

using testsupport::Vcsim;
using testsupport::VcsimOptions;

using testsupport::Bg;

using testsupport::StartVcsim;

std::shared_ptr<Session> Connect(const Vcsim& sim) {
  auto s = Session::Connect(Bg(), sim.url(), TlsSettings{false, sim.ca_file()});
  EXPECT_TRUE(s.ok()) << s.error().Text();
  return s.ok() ? *s : nullptr;
}

// Names of the inventory objects of a govc find type ("h", "m"), as govc sees
// them: the peer the retrieval is checked against.
std::set<std::string> GovcNames(const Vcsim& sim, const std::string& type) {
  auto run = sim.Govc({"find", "-type", type, "-name", "*", "/"});
  EXPECT_TRUE(run.ok()) << run.error().Text();
  std::set<std::string> names;
  if (!run.ok()) return names;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.insert(line.substr(line.rfind('/') + 1));
  }
  return names;
}

class VcsimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = StartVcsim().release(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(sim_, nullptr); }

  static Vcsim* sim_;
};

Vcsim* VcsimTest::sim_ = nullptr;

TEST_F(VcsimTest, ServiceContentOfAVCenter) {
  auto s = Session::Open(Bg(), sim_->sdk_url(), TlsSettings{false, sim_->ca_file()});
  ASSERT_TRUE(s.ok()) << s.error().Text();
  const ServiceContent& sc = (*s)->content();
  EXPECT_TRUE(sc.IsVCenter());
  EXPECT_FALSE(sc.about.apiVersion.empty());
  EXPECT_EQ((*s)->api_version(), sc.about.apiVersion);
  EXPECT_EQ(sc.about.vendor, "VMware, Inc.");
  EXPECT_EQ(sc.rootFolder.type, "Folder");
  for (const ManagedObjectReference* ref :
       {&sc.propertyCollector, &sc.viewManager, &sc.sessionManager, &sc.perfManager,
        &sc.eventManager, &sc.licenseManager, &sc.customFieldsManager, &sc.searchIndex}) {
    EXPECT_FALSE(ref->empty());
  }
  // Opened but not logged in.
  auto active = SessionIsActive(Bg(), **s);
  ASSERT_TRUE(active.ok()) << active.error().Text();
  EXPECT_FALSE(*active);
}

TEST_F(VcsimTest, ContainerViewsShowWhatGovcSees) {
  auto session = Connect(*sim_);
  ASSERT_TRUE(session);
  struct Case {
    std::string type;
    std::string govc_type;
    std::vector<std::string> paths;
    std::string typed_path;
    std::string xsi_type;
  };
  const Case cases[] = {
      {"HostSystem",
       "h",
       {"name", "summary.hardware", "vm", "runtime.connectionState"},
       "summary.hardware",
       "HostHardwareSummary"},
      {"VirtualMachine",
       "m",
       {"name", "summary", "config.uuid", "guest"},
       "summary",
       "VirtualMachineSummary"},
  };
  for (const Case& c : cases) {
    auto view = CreateContainerView(Bg(), *session, session->content().rootFolder, {c.type}, true);
    ASSERT_TRUE(view.ok()) << view.error().Text();
    EXPECT_EQ(view->type, "ContainerView");
    auto result = RetrieveFromView(Bg(), *session, *view, c.type, c.paths);
    ASSERT_TRUE(result.ok()) << result.error().Text();
    EXPECT_FALSE(MissingError(*result)) << MissingError(*result).Text();

    std::set<std::string> names;
    for (const ObjectContent& o : result->objects) {
      EXPECT_EQ(o.obj.type, c.type);
      EXPECT_EQ(o.propSet.size(), c.paths.size()) << ToString(o.obj);
      EXPECT_EQ(XsiType(o.Get(c.typed_path)), c.xsi_type) << ToString(o.obj);
      names.insert(o.Get("name").text().get());
    }
    EXPECT_EQ(names, GovcNames(*sim_, c.govc_type)) << c.type;
    EXPECT_FALSE(names.empty());

    ASSERT_FALSE(DestroyView(Bg(), *session, *view)) << c.type;
    auto gone = RetrieveFromView(Bg(), *session, *view, c.type, {"name"});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(FaultType(gone.error()), "ManagedObjectNotFound") << gone.error().Text();
  }
}

TEST_F(VcsimTest, ListViewAndRetrieveManyKeepTheGivenObjects) {
  auto session = Connect(*sim_);
  ASSERT_TRUE(session);
  auto view =
      CreateContainerView(Bg(), *session, session->content().rootFolder, {"VirtualMachine"}, true);
  ASSERT_TRUE(view.ok()) << view.error().Text();
  auto all = RetrieveFromView(Bg(), *session, *view, "VirtualMachine", {"name"});
  ASSERT_TRUE(all.ok()) << all.error().Text();
  ASSERT_FALSE(DestroyView(Bg(), *session, *view));
  ASSERT_GE(all->objects.size(), 2u);

  std::vector<ManagedObjectReference> refs;
  for (const ObjectContent& o : all->objects) refs.push_back(o.obj);
  std::reverse(refs.begin(), refs.end());
  refs.pop_back();

  auto many = RetrieveMany(Bg(), *session, refs, "VirtualMachine", {"name", "runtime.powerState"});
  ASSERT_TRUE(many.ok()) << many.error().Text();
  ASSERT_EQ(many->objects.size(), refs.size());
  for (size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(many->objects[i].obj, refs[i]);

  auto list = CreateListView(Bg(), *session, refs);
  ASSERT_TRUE(list.ok()) << list.error().Text();
  EXPECT_EQ(list->type, "ListView");
  auto listed = RetrieveFromView(Bg(), *session, *list, "VirtualMachine", {"name"});
  ASSERT_TRUE(listed.ok()) << listed.error().Text();
  EXPECT_EQ(listed->objects.size(), refs.size());
  EXPECT_FALSE(DestroyView(Bg(), *session, *list));

  auto one = RetrieveOne(Bg(), *session, refs.front(), {"name"});
  ASSERT_TRUE(one.ok()) << one.error().Text();
  EXPECT_EQ(one->objects.front().obj, refs.front());
}

TEST_F(VcsimTest, LogoutEndsTheSession) {
  auto session = Connect(*sim_);
  ASSERT_TRUE(session);
  auto active = SessionIsActive(Bg(), *session);
  ASSERT_TRUE(active.ok()) << active.error().Text();
  EXPECT_TRUE(*active);

  ASSERT_FALSE(session->Logout(Bg()));
  auto view =
      CreateContainerView(Bg(), *session, session->content().rootFolder, {"HostSystem"}, true);
  ASSERT_FALSE(view.ok());
  EXPECT_TRUE(IsNotAuthenticated(view.error()));
  EXPECT_NE(view.error().Text().find("The session is not authenticated"), std::string::npos)
      << view.error().Text();
  active = SessionIsActive(Bg(), *session);
  ASSERT_TRUE(active.ok()) << active.error().Text();
  EXPECT_FALSE(*active);
}

TEST(VcsimCredentialsTest, PasswordsWithUrlCharacters) {
  VcsimOptions options;
  options.esx = true;
  options.username = "admin@vsphere.local";
  options.password = "p@ss:w/rd%?";
  auto sim = StartVcsim(options);
  ASSERT_TRUE(sim);
  auto good = Session::Connect(Bg(), sim->url(), TlsSettings{false, sim->ca_file()});
  ASSERT_TRUE(good.ok()) << good.error().Text();
  EXPECT_EQ((*good)->content().about.apiType, "HostAgent");

  auto bad = Session::Open(Bg(), sim->sdk_url(), TlsSettings{false, sim->ca_file()});
  ASSERT_TRUE(bad.ok()) << bad.error().Text();
  runtime::Error err = (*bad)->Login(Bg(), options.username, "p@ss:w/rd%");
  ASSERT_TRUE(err);
  EXPECT_EQ(FaultType(err), "InvalidLogin") << err.Text();
  EXPECT_EQ(err.Text().find("p@ss"), std::string::npos) << err.Text();
}

TEST(VcsimDelayTest, CancelEndsADelayedCall) {
  VcsimOptions options;
  options.flags = {"-method-delay", "RetrievePropertiesEx:3000"};
  auto sim = StartVcsim(options);
  ASSERT_TRUE(sim);
  auto session = Connect(*sim);
  ASSERT_TRUE(session);

  auto [ctx, cancel] = runtime::WithCancel(Bg());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel();
  });
  auto result = RetrieveOne(ctx, *session, session->content().rootFolder, {"name"});
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().Is(runtime::Canceled())) << result.error().Text();
  EXPECT_EQ(result.error().Text(), "Post \"" + sim->sdk_url() + "\": context canceled");

  // The session is still good for calls that are not delayed.
  auto view =
      CreateContainerView(Bg(), *session, session->content().rootFolder, {"HostSystem"}, true);
  EXPECT_TRUE(view.ok()) << view.error().Text();
}

}  // namespace
}  // namespace vmwp::vim
