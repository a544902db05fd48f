/*
 * Checks the record that the vCenter service makes from a client's session. One test logs in to a
 * running simulator and compares the record with what govc reports; the other uses a client
 * without a session.
 */
#include "vcenter/vcenter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broadcast/fakes.h"
#include "support/start_vcsim.h"
#include "vim/session.h"

namespace vmwp::vcenter {
namespace {

// The record is what the login read about the server, as govc sees it.
TEST(VCenterServiceTest, DescribesTheServerTheClientLoggedInto) {
  auto sim = testsupport::StartVcsim();
  ASSERT_TRUE(sim);
  auto session = vim::Session::Connect(runtime::Context::Background(), sim->url(),
                                       vim::TlsSettings{false, sim->ca_file()});
  ASSERT_TRUE(session.ok()) << session.error().Text();
  broadcast::testing::StubClient client(true, *session);

  const auto info = vcenterService().GetVCenterInfo("tx", client);
  // govc asks the same simulator through its own client, so the wanted values need not be copied
  // into the test.
  auto about = sim->Govc({"about", "-json"});
  ASSERT_TRUE(about.ok() && about->status.Success());
  const auto want = nlohmann::json::parse(about->out)["About"];
  EXPECT_EQ(info.Name, want["Name"]);
  EXPECT_EQ(info.FullName, want["FullName"]);
  EXPECT_EQ(info.Vendor, want["Vendor"]);
  EXPECT_EQ(info.Version, want["Version"]);
  EXPECT_EQ(info.Build, want["Build"]);
  EXPECT_EQ(info.OsType, want["OsType"]);
  EXPECT_EQ(info.ProductLineID, want["ProductLineId"]);
  // Written out and not taken from govc, so the test also fails if the simulator runs as a single
  // ESXi host.
  EXPECT_EQ(info.APIType, "VirtualCenter");
  EXPECT_EQ(info.UUID, want["InstanceUuid"]);
  EXPECT_EQ(info.LicenseProductName, want["LicenseProductName"]);
  EXPECT_EQ(info.LicenseProductVersion, want["LicenseProductVersion"]);
  (void)(*session)->Logout(runtime::Context::Background());
}

TEST(VCenterServiceTest, ClientWithoutSessionGivesAnEmptyRecord) {
  broadcast::testing::StubClient client(true);
  const auto info = vcenterService().GetVCenterInfo("tx", client);
  // Unset fields are left out of the JSON and not written as empty strings.
  EXPECT_EQ(model::Payload::Of(info).json, "{}");
}

}  // namespace
}  // namespace vmwp::vcenter
