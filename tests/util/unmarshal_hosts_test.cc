#include "util/unmarshal_hosts.h"

#include <gtest/gtest.h>

namespace vmwp::util {
namespace {

std::shared_ptr<const json::Document> Parse(const std::string& text) {
  auto doc = json::Document::Parse(text);
  EXPECT_TRUE(doc.ok()) << doc.error().Text();
  return std::make_shared<const json::Document>(std::move(doc).value());
}

TEST(UnmarshalHostsDataTest, ReadsAListOfHosts) {
  // The entries carry different keys, so a key that is missing from one host is not an error.
  auto got = UnmarshalHostsData(Parse(
      R"([{"address":"10.0.0.1","username":"root","password":"p","uuid":"u-1","keyname":"k"},)"
      R"({"regID":"r","address":"vc-host","vcenterIP":"10.0.0.9","targetIPs":["a"]}])"));
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Address, "10.0.0.1");
  EXPECT_EQ((*got)[0].KeyName, "k") << "a lower-case key name still sets KeyName";
  EXPECT_EQ((*got)[1].RegID, "r");
  EXPECT_EQ((*got)[1].VCenterIP, "10.0.0.9");
  EXPECT_EQ((*got)[1].TargetIPs, std::vector<std::string>{"a"});
}

TEST(UnmarshalHostsDataTest, NothingToReadIsAnEmptyList) {
  // The first value is a null pointer and the second a document holding JSON null; neither is an
  // error.
  for (auto value : {std::shared_ptr<const json::Document>(), Parse("null"), Parse("[]")}) {
    auto got = UnmarshalHostsData(value);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_TRUE(got->empty());
  }
}

TEST(UnmarshalHostsDataTest, OtherShapesFailWithoutQuotingTheData) {
  for (const char* text :
       {R"({"address":"h","password":"pw-123"})", R"("pw-123")", "42",
        R"([{"address":"h","password":123}])", R"([["pw-123"]])", R"([{"targetIPs":"pw-123"}])"}) {
    auto got = UnmarshalHostsData(Parse(text));
    ASSERT_FALSE(got.ok()) << text;
    // Comparing with one fixed text shows that no input, and so no password, gets into the
    // message, whether the outer shape or a single field is wrong.
    EXPECT_EQ(got.error().Text(), "Error in Unmarshaling data") << text;
  }
}

TEST(UnmarshalHostsDataTest, AListHasAMostHostsItMayHold) {
  auto list = [](size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) {
      text += (i ? "," : "") + std::string(R"({"address":"10.0.0.1","password":"pw-1"})");
    }
    return text + "]";
  };
  auto full = UnmarshalHostsData(Parse(list(kMaxHosts)));
  ASSERT_TRUE(full.ok()) << full.error().Text();
  EXPECT_EQ(full->size(), kMaxHosts);
  auto over = UnmarshalHostsData(Parse(list(kMaxHosts + 1)));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().Text(),
            "Error in Unmarshaling data: the host list holds 10001 hosts, more than 10000");
}

}  // namespace
}  // namespace vmwp::util
