/*
 * Checks the JSON text of ProvisioningData key by key, then that the text can be read back into an
 * equal record. An empty record shows which keys are written regardless of content, and a filled
 * one shows the order of the keys and the nesting of the maps. The tests share a marshalling
 * helper and one constant holding the JSON of an empty SysInfo, so a change to that record's keys
 * must be made in the constant too.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "json/record.h"
#include "resourceModel/agent/provisioning_data.h"

namespace vmwp::resourceModel::agent {
namespace {

// A failed marshal is reported here and yields an empty string, so the caller's comparison runs on
// without touching a missing value.
std::string Marshal(const ProvisioningData& p) {
  auto text = json::Marshal(p);
  EXPECT_TRUE(text.ok()) << text.error().Text();
  return text.ok() ? *text : std::string();
}

// The adjacent literals are joined with nothing between them, so each piece has to carry its own
// trailing comma.
constexpr const char* kEmptySysInfo =
    R"({"timestamp_utc":"0001-01-01T00:00:00Z","osType":"","osName":"","osVersion":"",)"
    R"("osSerialNumber":"","hostName":"","macAddress":"","processorid":"","processorType":"",)"
    R"("hardDriveSerialNumber":"","memory":"","motherboardAdapter":"","cdromSerial":"",)"
    R"("logicalDiskVolumeSerialNumber":"","biosSerial":"","virtualMachineIdentity":"",)"
    R"("systemManufacturerReference":"","mode":"","endpointType":""})";

// None of the mapping keys appear, and neither do the empty strings and tags left out of the
// expected text. The two unset identifier maps are written as null, not as {}.
TEST(ProvisioningDataTest, EmptyRecordKeepsRecordsTimesAndTheAlwaysPresentKeys) {
  const std::string want = std::string(R"({"sysInfo":)") + kEmptySysInfo + R"(,"sysInfoAPI":)" +
                           kEmptySysInfo +
                           R"(,"dcTimestampUTC":"0001-01-01T00:00:00Z",)"
                           R"("dcAgentInstalledTSUTC":"0001-01-01T00:00:00Z",)"
                           R"("subResourceType":"",)"
                           R"("thirdPartyAgentIdentifiers":{"identifierValues":null,)"
                           R"("identifierErrors":null,"changed":false}})";
  EXPECT_EQ(Marshal(ProvisioningData{}), want);
}

TEST(ProvisioningDataTest, EveryFieldSetIsWrittenInFieldOrderWithMappingFirst) {
  ProvisioningData p;
  // Filled by position, in the order of the keys expected below: the eighth value is "installed",
  // the only boolean among strings.
  p.Mapping = {"e", "a", "ap", "p", "s", "c", "42", true, "m", "t"};
  // Seven hours and 120 milliseconds past midnight is written as 07:00:00.12Z, with the trailing
  // zero of the fraction dropped.
  p.SysInfo.TimestampUTC = json::Time(std::chrono::sys_days{std::chrono::year{2024} / 5 / 6} +
                                      std::chrono::hours(7) + std::chrono::milliseconds(120));
  p.SysInfo.OSType = "vmnix-x86";
  p.SysInfo.EndpointType = "Vmware-Esxi";
  p.PublicIPAddress = "10.0.0.2";
  p.Token = "tok";
  p.AgentInstalledVersion = "1.2";
  p.CollectionMethod = "cm";
  p.AgentPublicKey = "key";
  p.SBAUUID = "sba";
  p.SubResourceType = "sub";
  p.HyperVisorName = "hv";
  p.VMHostUUID = "hw-uuid";
  p.ProbeEndpointID = "probe";
  p.Tags = {"x", "y"};
  p.ThirdPartyAgentIdentifiers.IdentifierValues["av"]["id"] = "v";
  p.ThirdPartyAgentIdentifiers.IdentifierErrors["av"]["id"] = {"E1", "detail"};
  p.ThirdPartyAgentIdentifiers.Changed = true;

  const std::string text = Marshal(p);
  // Cuts the text just before the sysInfo key, which shows that the mapping keys sit directly in
  // the outer object. The closing quote in the search string keeps it from matching "sysInfoAPI".
  EXPECT_EQ(text.substr(0, text.find(R"("sysInfo")")),
            R"({"endpointID":"e","agentID":"a","agentPublicID":"ap","partnerID":"p",)"
            R"("siteID":"s","clientID":"c","legacyRegID":"42","installed":true,"mode":"m",)"
            R"("endpointType":"t",)");
  EXPECT_NE(
      text.find(R"("sysInfo":{"timestamp_utc":"2024-05-06T07:00:00.12Z","osType":"vmnix-x86",)"),
      std::string::npos)
      << text;
  // Filling SysInfo must leave the second record, SysInfoAPI, untouched.
  EXPECT_NE(text.find(R"("sysInfoAPI":)" + std::string(kEmptySysInfo)), std::string::npos);
  const std::string tail =
      R"(,"publicIPAddress":"10.0.0.2","token":"tok","agentInstalledVersion":"1.2",)"
      R"("dcTimestampUTC":"0001-01-01T00:00:00Z","dcAgentInstalledTSUTC":"0001-01-01T00:00:00Z",)"
      R"("collectionMethod":"cm","agentPublicKey":"key","sbauuid":"sba","subResourceType":"sub",)"
      R"("hyperVisorName":"hv","vmHostUUID":"hw-uuid","probeEndpointID":"probe",)"
      R"("tags":["x","y"],"thirdPartyAgentIdentifiers":{"identifierValues":{"av":{"id":"v"}},)"
      R"("identifierErrors":{"av":{"id":{"errorCode":"E1","errorDetails":"detail"}}},)"
      R"("changed":true}})";
  // Without this check a text shorter than the tail would make the unsigned subtraction below wrap
  // around, and substr would throw instead of reporting a mismatch.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(ProvisioningDataTest, ReadsBackWhatItWrites) {
  ProvisioningData p;
  p.Mapping.LegacyRegID = "0";
  p.SysInfo.HostName = "esx-1";
  p.SysInfo.TimestampUTC = json::Time(std::chrono::sys_days{std::chrono::year{2023} / 1 / 2});
  p.VMHostUUID = "u";
  p.Tags = {"t"};
  ProvisioningData back;
  ASSERT_FALSE(json::Unmarshal(Marshal(p), back));
  // The comparison covers the whole record, so fields left unset in p must also come back at their
  // defaults, not only the five that were given values.
  EXPECT_EQ(back, p);
}

}  // namespace
}  // namespace vmwp::resourceModel::agent
