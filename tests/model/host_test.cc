/*
 * Pins how Host is read from JSON, written back and printed. Reading accepts keys in any letter
 * case, while writing uses one fixed spelling and order. The JSON output carries the password in
 * clear, whereas the Sprintf form masks it, so the two are not interchangeable.
 */
#include "model/host.h"

#include <gtest/gtest.h>

#include "runtime/sprintf.h"

namespace vmwp::model {
namespace {

TEST(HostTest, KeysAreMatchedWithoutRegardToCase) {
  Host h;
  ASSERT_FALSE(json::Unmarshal(R"({"REGID":"r","Address":"10.0.0.1","USERNAME":"root",
      "password":"pw","uuid":"u-1","Guid":"g","targetips":["a","b"],"VCenterIp":"vc",
      "keyname":"k del*DEL"})",
                               h));
  // The braces fill Host by position, so a new or moved field changes what the literals in this
  // file mean.
  EXPECT_EQ(h, (Host{"r", "10.0.0.1", "root", "pw", "u-1", "g", {"a", "b"}, "vc", "k del*DEL"}));
}

TEST(HostTest, WritesKeysInFieldOrderAndLeavesOutAnEmptyRegID) {
  struct Case {
    Host host;
    std::string want;
  };
  // Of the empty values here only regID is dropped: an empty guid is written as "", and an empty
  // targetIPs list as null, not [].
  const Case cases[] = {
      {Host{"", "h", "u", "p", "id", "", {}, "", ""},
       R"({"address":"h","username":"u","password":"p","uuid":"id","guid":"","targetIPs":null,)"
       R"("vcenterIP":"","KeyName":""})"},
      {Host{"r", "h", "u", "p", "id", "g", {"t"}, "vc", "k"},
       R"({"regID":"r","address":"h","username":"u","password":"p","uuid":"id","guid":"g",)"
       R"("targetIPs":["t"],"vcenterIP":"vc","KeyName":"k"})"},
  };
  for (const auto& c : cases) {
    auto got = json::Marshal(c.host);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(HostTest, PrintedFormNeverShowsThePassword) {
  Host h{"r", "10.0.0.1", "root", "s3cret!", "u-1", "g", {"t"}, "", "k"};
  for (const char* verb : {"%v", "%+v", "%#v", "%s"}) {
    std::string out = runtime::Sprintf(verb, h);
    EXPECT_EQ(out.find("s3cret!"), std::string::npos) << verb << ": " << out;
    EXPECT_NE(out.find("10.0.0.1"), std::string::npos) << verb << ": " << out;
  }
  EXPECT_EQ(runtime::Sprintf("%+v", h),
            "{RegID:r Address:10.0.0.1 Username:root Password:**** UUID:u-1 GUID:g "
            "TargetIPs:[t] VCenterIP: KeyName:k}");
  // An empty password prints as nothing rather than ****, so the mask also shows that one was set.
  h.Password.clear();
  EXPECT_NE(runtime::Sprintf("%+v", h).find("Password: UUID"), std::string::npos);
  // Lists of hosts, as the hosts service logs them, go through the same form.
  Host other;
  other.Password = "x1";
  EXPECT_EQ(runtime::Sprintf("%v", std::vector<Host>{other}).find("x1"), std::string::npos);
}

}  // namespace
}  // namespace vmwp::model
