// The health-check record on the wire: every key, in order, even when empty,
// and the zero time of a status nobody stamped.
#include "model/host_status.h"

#include <gtest/gtest.h>

#include "model/host_information.h"

namespace vmwp::model {
namespace {

// The whole text is compared, so adding, renaming or moving a key of HostStatus must be matched
// here.
TEST(HostStatusJson, WritesEveryKeyInOrder) {
  HostStatus s;
  s.Type = "ESXi";
  s.State = "poweredOff";
  s.Address = "10.0.0.5:443";
  s.Error = "unexpected response code 302";
  auto text = json::Marshal(s);
  ASSERT_TRUE(text.ok()) << text.error().Text();
  EXPECT_EQ(*text,
            R"({"type":"ESXi","eventType":"","uuid":"","hostname":"","hoststate":"poweredOff",)"
            R"("eventTimestampUtc":"0001-01-01T00:00:00Z","address":"10.0.0.5:443",)"
            R"("error":"unexpected response code 302"})");
}

TEST(HostStatusJson, ReadsBackAStampedStatus) {
  HostStatus s;
  // Unmarshal returns an error that tests true on failure, so ASSERT_FALSE means the text was
  // read.
  ASSERT_FALSE(json::Unmarshal(
      R"({"type":"ESXi","uuid":"u","hoststate":"poweredOn","eventTimestampUtc":"2024-01-10T15:00:00.5Z"})",
      s));
  EXPECT_EQ(s.UUID, "u");
  EXPECT_EQ(s.State, "poweredOn");
  // The half second survives as .5, without padding to .500.
  EXPECT_EQ(json::FormatRFC3339(s.EventTimestampUtc), "2024-01-10T15:00:00.5Z");
}

TEST(HostInformation, TakesTheIdentityButNoCredentials) {
  Host h;
  h.RegID = "reg";
  h.Address = "10.0.0.5";
  h.Username = "root";
  h.Password = "secret";
  h.UUID = "u";
  h.GUID = "g";
  h.VCenterIP = "10.0.0.1";
  h.KeyName = "k";
  HostInformation info = MakeHostInformation(h);
  // Host and HostInformation hold these strings in different orders, and a swap would still
  // compile: Address lands third as HostIPAddress, VCenterIP fourth. The distinct values expose a
  // mix-up, and the printed form below ties each one to its field name.
  EXPECT_EQ(info, (HostInformation{"u", "g", "10.0.0.5", "10.0.0.1", "reg", "k"}));
  EXPECT_EQ(runtime::Sprintf("%+v", info),
            "{UUID:u GUID:g HostIPAddress:10.0.0.5 VcenterIPAddress:10.0.0.1 RegID:reg KeyName:k}");
}

}  // namespace
}  // namespace vmwp::model
