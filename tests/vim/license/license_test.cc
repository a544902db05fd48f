// Licences: a vCenter's assignments as real servers write them (fixture),
// and the simulator in ESX and vCenter mode.
#include "vim/license/license_manager.h"

#include <gtest/gtest.h>

#include "support/background.h"
#include "support/start_vcsim.h"
#include "support/vcsim.h"
#include "vim/inventory/fake_endpoint.h"

namespace vmwp::vim::license {
namespace {

using testing::FakeEndpoint;
using testing::Ok;
using testing::SeenRequest;
using testsupport::Vcsim;
using testsupport::VcsimOptions;

using testsupport::Bg;

// One complete assignment. The licence's properties show three shapes of value: a plain string, a
// nested KeyValue and a boolean. A further property stands outside assignedLicense and belongs to
// the assignment itself, so a decoder that mixes the two levels gets the counts wrong.
constexpr char kAssignment[] =
    R"(<returnval><entityId>host-10</entityId><scope>d5f4e2a0-1c2b-4b7e-9f3a-5a1e2d3c4b5a</scope><entityDisplayName>10.0.0.21</entityDisplayName><assignedLicense><licenseKey>AAAAA-BBBBB-CCCCC-DDDDD-EEEEE</licenseKey><editionKey>esx.enterprisePlus.cpuPackage</editionKey><name>VMware vSphere 7 Enterprise Plus</name><total>16</total><used>6</used><costUnit>cpuPackage</costUnit><properties><key>ProductName</key><value xsi:type="xsd:string">VMware ESX Server</value></properties><properties><key>feature</key><value xsi:type="KeyValue"><key>vmotion</key><value>vSphere vMotion</value></value></properties><properties><key>count_disabled</key><value xsi:type="xsd:boolean">false</value></properties></assignedLicense><properties><key>inventory_path</key><value xsi:type="xsd:string">/East/host/10.0.0.21</value></properties></returnval>)";

TEST(LicenseFixtureTest, AssignmentsOfEveryEntity) {
  // Answers with two assignments. The second leaves out the display name, the used count and all
  // properties, to show what absent elements decode to.
  FakeEndpoint fake({{"QueryAssignedLicenses", [](const SeenRequest& r) {
                        // Every entity: no entity id at all, not an empty one.
                        EXPECT_EQ(r.body.find("entityId"), std::string::npos) << r.body;
                        return Ok("QueryAssignedLicenses",
                                  std::string(kAssignment) +
                                      "<returnval><entityId>vc-uuid</entityId><assignedLicense>"
                                      "<licenseKey>K2</licenseKey><editionKey>vc.standard"
                                      "</editionKey><name>vCenter Server 7 Standard</name><total>1"
                                      "</total><costUnit>server</costUnit></assignedLicense>"
                                      "</returnval>");
                      }}});
  ASSERT_TRUE(fake.session());
  // No entity is passed, which stands for all of them; the handler above checks what that means
  // for the request.
  auto assigned = QueryAssignedLicenses(Bg(), *fake.session(),
                                        ManagedObjectReference{"LicenseAssignmentManager", "LAM"});
  ASSERT_TRUE(assigned.ok()) << assigned.error().Text();
  // Fatal, because both elements are read by index below.
  ASSERT_EQ(assigned->size(), 2u);
  const LicenseAssignment& host = (*assigned)[0];
  EXPECT_EQ(host.entityId, "host-10");
  EXPECT_EQ(host.entityDisplayName, "10.0.0.21");
  EXPECT_EQ(host.assignedLicense.licenseKey, "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE");
  EXPECT_EQ(host.assignedLicense.name, "VMware vSphere 7 Enterprise Plus");
  EXPECT_EQ(host.assignedLicense.total, 16);
  EXPECT_EQ(host.assignedLicense.used, 6);
  EXPECT_EQ(host.assignedLicense.costUnit, "cpuPackage");
  // Three here and one on the assignment further down: the properties of the two levels stay apart
  // although their elements have the same name.
  ASSERT_EQ(host.assignedLicense.properties.size(), 3u);
  // The type is given without its namespace prefix: "xsd:string" on the wire becomes "string".
  EXPECT_EQ(host.assignedLicense.properties[0].valueType, "string");
  EXPECT_EQ(host.assignedLicense.properties[0].value, "VMware ESX Server");
  // A nested KeyValue is decoded into its own optional member, so it must be present before its
  // key is read.
  ASSERT_TRUE(host.assignedLicense.properties[1].keyValue);
  EXPECT_EQ(host.assignedLicense.properties[1].keyValue->key, "vmotion");
  ASSERT_EQ(host.properties.size(), 1u);
  EXPECT_EQ(host.properties[0].value, "/East/host/10.0.0.21");
  // A missing count reads as 0, so a caller cannot tell "none used" from "not reported".
  EXPECT_EQ((*assigned)[1].assignedLicense.used, 0);
  EXPECT_TRUE((*assigned)[1].entityDisplayName.empty());
}

TEST(LicenseFixtureTest, AHostWithoutAssignmentManagerAndAMalformedCount) {
  FakeEndpoint fake({{"RetrievePropertiesEx", [](const SeenRequest& r) {
                        // Both calls under test use RetrievePropertiesEx, so the handler tells
                        // them apart by the property named in the request. For the assignment
                        // manager it returns the object without any property set, which is how an
                        // unset property looks.
                        if (r.body.find("licenseAssignmentManager") != std::string::npos) {
                          return Ok("RetrievePropertiesEx",
                                    "<returnval><objects><obj type=\"LicenseManager\">"
                                    "ha-license-manager</obj></objects></returnval>");
                        }
                        return Ok("RetrievePropertiesEx",
                                  "<returnval><objects><obj type=\"LicenseManager\">"
                                  "ha-license-manager</obj><propSet><name>licenses</name><val "
                                  "xsi:type=\"ArrayOfLicenseManagerLicenseInfo\">"
                                  "<LicenseManagerLicenseInfo><licenseKey>K</licenseKey><total>"
                                  "lots</total></LicenseManagerLicenseInfo></val></propSet>"
                                  "</objects></returnval>");
                      }}});
  ASSERT_TRUE(fake.session());
  auto manager = LicenseAssignmentManager(Bg(), *fake.session());
  ASSERT_FALSE(manager.ok());
  // The missing property becomes an error of its own and not an empty reference that would only
  // fail in a later call.
  EXPECT_NE(manager.error().Text().find("no license assignment manager"), std::string::npos);
  auto licenses = Licenses(Bg(), *fake.session());
  ASSERT_FALSE(licenses.ok());
  // A count that is present but not a number fails the whole call, unlike an absent one, which
  // reads as 0. The message names both the field and the offending text.
  EXPECT_NE(licenses.error().Text().find("total: invalid integer \"lots\""), std::string::npos)
      << licenses.error().Text();
}

using testsupport::StartVcsim;

std::shared_ptr<Session> Connect(const Vcsim& sim) {
  // The CA file comes from the same simulator, so the session has to be made with the settings of
  // the instance it talks to.
  auto s = Session::Connect(Bg(), sim.url(), TlsSettings{false, sim.ca_file()});
  EXPECT_TRUE(s.ok()) << s.error().Text();
  // Null on failure, after the failure has been recorded. Callers must check the pointer with a
  // fatal assertion before they use it.
  return s.ok() ? *s : nullptr;
}

TEST(LicenseVcsimTest, AnEsxHostListsItsLicencesInOrder) {
  VcsimOptions esx;
  esx.esx = true;
  auto sim = StartVcsim(esx);
  ASSERT_TRUE(sim);
  auto session = Connect(*sim);
  ASSERT_TRUE(session);
  auto licenses = Licenses(Bg(), *session);
  ASSERT_TRUE(licenses.ok()) << licenses.error().Text();
  // The starting point for the rest of the test: exactly one licence, so that the one added later
  // must bring the count to two.
  ASSERT_EQ(licenses->size(), 1u);
  EXPECT_EQ((*licenses)[0].name, "Evaluation Mode");
  EXPECT_EQ((*licenses)[0].editionKey, "eval");
  ASSERT_FALSE((*licenses)[0].properties.empty());
  EXPECT_EQ((*licenses)[0].properties[0].key, "feature");
  // Here the KeyValue form comes from the simulator and not from the fixture, so both sources have
  // to decode alike.
  EXPECT_TRUE((*licenses)[0].properties[0].keyValue);

  const std::string added = "11111-22222-33333-44444-55555";
  // govc would call UpdateLicense, which the simulator lacks on a host.
  auto add = session->Invoke(Bg(), "AddLicense", session->content().licenseManager,
                             [&](SoapWriter& w) { w.Text("licenseKey", added); });
  ASSERT_TRUE(add.ok()) << add.error().Text();
  // Asked again, because the earlier result is a copy of what the server held before the licence
  // was added.
  licenses = Licenses(Bg(), *session);
  ASSERT_TRUE(licenses.ok()) << licenses.error().Text();
  ASSERT_EQ(licenses->size(), 2u);
  // The added licence must be the last one, so the list has to keep the server's order.
  EXPECT_EQ(licenses->back().licenseKey, added);

  auto manager = LicenseAssignmentManager(Bg(), *session);
  // The simulator's counterpart to the fixture case above: in ESX mode there is no assignment
  // manager, and the lookup must say so with an error.
  EXPECT_FALSE(manager.ok());
}

TEST(LicenseVcsimTest, AVCenterReportsTheAssignments) {
  // Default options here, in contrast to the ESX test, which sets the esx flag.
  auto sim = StartVcsim();
  ASSERT_TRUE(sim);
  auto session = Connect(*sim);
  ASSERT_TRUE(session);
  auto manager = LicenseAssignmentManager(Bg(), *session);
  ASSERT_TRUE(manager.ok()) << manager.error().Text();
  EXPECT_EQ(manager->type, "LicenseAssignmentManager");
  // The reference just retrieved is passed on, so this covers the two steps in the order a caller
  // needs them: first find the manager, then query it.
  auto assigned = QueryAssignedLicenses(Bg(), *session, *manager);
  ASSERT_TRUE(assigned.ok()) << assigned.error().Text();
  // Fatal, because the first element is read next.
  ASSERT_EQ(assigned->size(), 1u);
  EXPECT_EQ((*assigned)[0].assignedLicense.licenseKey, "00000-00000-00000-00000-00000");
}

}  // namespace
}  // namespace vmwp::vim::license
