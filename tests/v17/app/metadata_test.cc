/*
 * Checks how version text, build time and commit hash become the plugin's metadata, and how the
 * printed version record is made from it. BuildMetadata returns the metadata with an error and
 * writes notices to the stream it is given. CreateVersion and WriteVersion then turn the metadata
 * into one JSON object.
 */
#include "v17/app/metadata.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vmwp::v17::app {
namespace {

// The two version blocks spell their keys "Major" and "major", so the reader must match names
// without regard to case.
constexpr const char *kVersionText = R"json({
  "FixedFileInfo": {"FileVersion": {"Major": 2, "Minor": 3, "Patch": 4, "Build": 5},
                    "ProductVersion": {"major": 2, "minor": 3, "patch": 0, "build": 0},
                    "FileType": "01"},
  "StringFileInfo": {"FileDescription": "plugin", "LegalCopyright": "(c)",
                     "OriginalFilename" : "vmware_agent_plugin",
                     "ProductVersion" : "2.3.0",
                     "ProductName" : "VMware Plugin"
}
, "VarFileInfo" : {
  "Translation" : {
    "LangID" : "0409"
  }
}
})json";

// Counts from the system clock's epoch, which is the Unix epoch.
json::Time At(int64_t unixSeconds) {
  return json::Time(std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
}

TEST(MetadataTest, ReadsVersionTextWithAnyCapitals) {
  std::ostringstream out;
  auto [m, err] = BuildMetadata({kVersionText, "Tue, 15 Dec 2026 08:00:00 +0100", "abc123"},
                                At(1'800'000'000), out);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(m.FixedFileInfo.FileVersion.String(), "2.3.4.5");
  EXPECT_EQ(m.FixedFileInfo.ProductVersion.String(), "2.3.0.0");
  EXPECT_EQ(m.StringFileInfo.Filename, "vmware_agent_plugin");
  EXPECT_EQ(m.StringFileInfo.ProductName, "VMware Plugin");
  // 08:00 at offset +0100 is 07:00 in UTC, the zone used for printing.
  EXPECT_EQ(json::FormatRFC3339(m.CompiledOn), "2026-12-15T07:00:00Z");
  EXPECT_EQ(m.BuildSHA, "abc123");
  EXPECT_EQ(out.str(), "");
}

TEST(MetadataTest, UnparsableBuildTimeFallsBackToStartTime) {
  std::ostringstream out;
  auto [m, err] = BuildMetadata({kVersionText, "yesterday", ""}, At(1'800'000'000), out);
  ASSERT_FALSE(err);
  // An unreadable build time is no error: the start time takes its place, and a notice quotes the
  // refused text.
  EXPECT_EQ(m.CompiledOn, At(1'800'000'000));
  EXPECT_NE(out.str().find("yesterday"), std::string::npos);
  EXPECT_EQ(out.str().back(), '\n');
}

TEST(MetadataTest, BadVersionTextIsReported) {
  std::ostringstream out;
  // This is valid JSON with a number where an object belongs, so the shape is at fault and not the
  // syntax.
  auto [m, err] = BuildMetadata({"{\"FixedFileInfo\": 5}", "", ""}, At(0), out);
  EXPECT_TRUE(err);
}

TEST(MetadataTest, ParseRFC1123ZTable) {
  struct Case {
    const char* text;
    const char* want;  // empty: fails
  };
  // 15:04:05 at -0700 is seven hours behind UTC, hence 22:04:05Z. A zone name in place of the
  // numeric offset fails, and so does any text after it.
  const Case cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 -0700", "2006-01-02T22:04:05Z"},
      {"Thu, 01 Jan 1970 00:00:00 +0000", "1970-01-01T00:00:00Z"},
      {"Mon, 02 Jan 2006 15:04:05 MST", ""},
      {"Mon, 02 Foo 2006 15:04:05 -0700", ""},
      {"Mon, 02 Jan 2006 15:04:05 -0700 trailing", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC1123Z(c.text);
    if (*c.want == 0) {
      EXPECT_FALSE(t.ok()) << c.text;
    } else {
      ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Text();
      EXPECT_EQ(json::FormatRFC3339(*t), c.want);
    }
  }
}

TEST(VersionTest, WritesSevenKeysInOrderWithoutLineEnd) {
  std::ostringstream ignore;
  auto [m, err] = BuildMetadata({kVersionText, "Mon, 02 Jan 2006 15:04:05 +0000", "sha1"},
                                json::Time(std::chrono::system_clock::time_point(
                                    std::chrono::nanoseconds(1'700'000'000'123'400'000))),
                                ignore);
  ASSERT_FALSE(err);
  std::ostringstream out;
  ASSERT_FALSE(WriteVersion(out, CreateVersion(m)));
  EXPECT_EQ(out.str(),
            "{\"name\":\"vmware_agent_plugin\",\"file_version\":\"2.3.4.5\","
            "\"product_version\":\"2.3.0\",\"lastModifiedOn\":\"0001-01-01T00:00:00Z\","
            "\"build_sha\":\"sha1\",\"compiled_on\":\"2006-01-02T15:04:05Z\","
            "\"running_since\":\"2023-11-14T22:13:20.1234Z\"}");
}

}  // namespace
}  // namespace vmwp::v17::app
