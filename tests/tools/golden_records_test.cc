#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "golden_records/golden_set.h"
#include "golden_records/json_diff.h"
#include "golden_records/normalise.h"
#include "support/temp_dir.h"

namespace vmwp::tools::golden {
namespace {

Json Heartbeat(const std::string& counter) {
  return Json::parse(R"({"time":"2027-01-04T09:48:39.077650Z","method":"POST",
    "path":"/vmware/heartbeat","status":200,"headers":{"Content-Length":"2",
    "Lumora-Communication-Method":"POST","Lumora-Esxi-Host-Id":"h-1",
    "Lumora-Ipaddress":"127.0.0.1:39445","Lumora-Platform-Heartbeat-Counter":")" +
                     counter + R"(","X-Request-Id":"81c12082-33e4-4a3c-a9c4-da47ba912ef4"},
    "body":""})");
}

Json Performance(int ready, int utilization) {
  Json r = Json::parse(R"({"time":"2027-01-04T09:48:39.9Z","method":"POST","path":"/vmware/data",
    "status":200,"headers":{"Content-Length":"100","Lumora-Esxi-Host-Id":"h-1",
    "Lumora-Plugin-Broker-Path":"/broker/performance"},
    "body":{"ipAddress":"127.0.0.2","performanceMetrics":{}}})");
  r["body"]["performanceMetrics"]["cpuReadySummation"] = ready;
  r["body"]["performanceMetrics"]["cpuUtilization"] = utilization;
  r["headers"]["Content-Length"] = std::to_string(r["body"].dump().size());
  return r;
}

Json Only(const std::vector<Normalised>& entries) {
  EXPECT_EQ(entries.size(), 1u);
  return entries.empty() ? Json() : entries[0].record;
}

TEST(GoldenNormaliseTest, MasksWhatDiffersBetweenRunsAndKeepsTheRest) {
  const Json first = Only(Normalise(Heartbeat("0")));
  EXPECT_EQ(first.dump(),
            R"({"time":"<time>","method":"POST","path":"/vmware/heartbeat","status":200,)"
            R"("headers":{"Content-Length":"2","Lumora-Communication-Method":"POST",)"
            R"("Lumora-Esxi-Host-Id":"h-1","Lumora-Ipaddress":"127.0.0.1:<port>",)"
            R"("Lumora-Platform-Heartbeat-Counter":"0","X-Request-Id":"<uuid>"},"body":""})");
  // Later heartbeats differ only in how far they counted.
  EXPECT_EQ(Only(Normalise(Heartbeat("7")))["headers"]["Lumora-Platform-Heartbeat-Counter"], "<n>");
  EXPECT_EQ(Only(Normalise(Heartbeat("7"))), Only(Normalise(Heartbeat("12"))));

  // A random sample is masked with its type, a property value is kept.
  const Json a = Only(Normalise(Performance(364, 67)));
  const Json b = Only(Normalise(Performance(9, 67)));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a["body"]["performanceMetrics"]["cpuReadySummation"], "<integer>");
  EXPECT_EQ(a["body"]["performanceMetrics"]["cpuUtilization"], 67);
  EXPECT_NE(a, Only(Normalise(Performance(364, 68))));
  // The same field of another kind is no sample.
  Json other = Performance(364, 67);
  other["headers"]["Lumora-Plugin-Broker-Path"] = "/broker/hostsPerformance";
  EXPECT_EQ(Only(Normalise(other))["body"]["performanceMetrics"]["cpuReadySummation"], 364);
}

TEST(GoldenNormaliseTest, TextMasks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"2027-01-04T09:49:23.932547591Z", "<time>"},
      {"2027-01-04T09:49:23Z", "<time>"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},  // the zero time is stable
      {"logged out (login time: 2027-01-04 09:48:33.976305435 +0000 UTC, n: 0)",
       "logged out (login time: <time>, n: 0)"},
      {"BIOS 6.00 2014-05-20 00:00:00.000", "BIOS 6.00 2014-05-20 00:00:00.000"},
      {"https://127.0.0.1:36561/sdk", "https://127.0.0.1:<port>/sdk"},
      {"127.0.0.2:443", "127.0.0.2:443"},
      {"127.0.0.2", "127.0.0.2"},
      {"Operation timed out after 30001 milliseconds with 0 bytes",
       "Operation timed out after <n> milliseconds with 0 bytes"},
      {"e88d4d56-9f1e-3ea1-71fa-13a8e1a7fd70", "e88d4d56-9f1e-3ea1-71fa-13a8e1a7fd70"},
  };
  for (const auto& c : cases) {
    Json r = {{"path", "/vmware/data"}, {"body", {{"v", c.in}}}};
    EXPECT_EQ(Only(Normalise(r))["body"]["v"], c.out) << c.in;
  }
}

TEST(GoldenNormaliseTest, ContentLengthLeavesOutWhatWasMasked) {
  // The body as sent, compact; masked, its length is that of the masked text.
  for (const char* address : {"127.0.0.1:39445", "127.0.0.1:1025", "127.0.0.2"}) {
    Json r = Performance(364, 67);
    r["body"]["ipAddress"] = address;
    r["headers"]["Content-Length"] = std::to_string(r["body"].dump().size());
    const Json n = Only(Normalise(r));
    EXPECT_EQ(n["headers"]["Content-Length"],
              std::to_string(n["body"].dump().size()) + " with masks")
        << address;
  }
  // Nothing masked: the length stays as sent.
  Json plain = {
      {"path", "/vmware/data"}, {"headers", {{"Content-Length", "12"}}}, {"body", {{"a", 1}}}};
  EXPECT_EQ(Only(Normalise(plain))["headers"]["Content-Length"], "12");
}

TEST(GoldenNormaliseTest, KeyOrderIsKept) {
  const Json ab = Json::parse(R"({"path":"/p","body":{"a":1,"b":2}})");
  const Json ba = Json::parse(R"({"path":"/p","body":{"b":2,"a":1}})");
  EXPECT_NE(Only(Normalise(ab)).dump(), Only(Normalise(ba)).dump());
  const auto d = Differences(Only(Normalise(ab)), Only(Normalise(ba)));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].pointer, "/body");
  EXPECT_EQ(d[0].before, "keys a b");
  EXPECT_EQ(d[0].after, "keys b a");
}

TEST(GoldenNormaliseTest, EventsAreEntriesOfTheirOwn) {
  const Json r = Json::parse(R"({"path":"/vmware/data","headers":{"Content-Length":"300",
    "Lumora-Esxi-Host-Id":"h-1","Lumora-Plugin-Broker-Path":"/broker/events"},
    "body":{"uuid":"h-1","events":[
      {"createdTimeUTC":"2027-01-04T09:48:33.97Z","message":"VM0 is powered off"},
      {"createdTimeUTC":"2027-01-04T09:48:34.01Z","message":"User u logged in"}]}})");
  const auto entries = Normalise(r);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].group.kind, "events");
  EXPECT_EQ(entries[0].record["body"]["events"], Json::array({"<events>"}));
  EXPECT_EQ(entries[0].record["headers"]["Content-Length"], "<n>");
  EXPECT_EQ(entries[1].group.kind, "events.event");
  EXPECT_EQ(entries[1].group.host, "*");
  EXPECT_EQ(entries[1].record.dump(),
            R"({"createdTimeUTC":"<time>","message":"VM0 is powered off"})");
  Json empty = r;
  empty["body"]["events"] = Json::array();
  ASSERT_EQ(Normalise(empty).size(), 1u);
  EXPECT_EQ(Normalise(empty)[0].record["body"]["events"], Json::array());
}

TEST(GoldenNormaliseTest, Groups) {
  struct Case {
    std::string record;
    Group group;
  };
  const Case cases[] = {
      {R"({"path":"/vmware/heartbeat","headers":{"Lumora-Communication-Method":"POST",
          "Lumora-Esxi-Host-Id":"h"}})",
       {"/vmware/heartbeat", "heartbeat", "h"}},
      {R"({"path":"/vmware/heartbeat","headers":{"Lumora-Communication-Method":"DELETE",
          "Lumora-Esxi-Host-Id":"h"}})",
       {"/vmware/heartbeat", "deregistration", "h"}},
      {R"({"path":"/vmware/registration","headers":{"Lumora-Esxi-Host-Id":"h"}})",
       {"/vmware/registration", "registration", "h"}},
      {R"({"path":"/vmware/data","headers":{"Lumora-Vcenter-Id":"vc","Lumora-Esxi-Host-Id":"h"}})",
       {"/vmware/data", "vcenterInfo", "vc"}},
      {R"({"path":"/vmware/data","headers":{"Lumora-Plugin-Broker-Path":"/broker/asset",
          "Lumora-Esxi-Host-Id":"h"}})",
       {"/vmware/data", "asset", "h"}},
      {R"({"path":"/vmware/data","headers":{"Lumora-Esxi-Host-Id":"h"},"body":{"Message":{}}})",
       {"/vmware/data", "hostStatus", "h"}},
      {R"({"path":"/vmware/data","headers":{"Lumora-Esxi-Host-Id":"h"},"body":{"hostName":"x"}})",
       {"/vmware/data", "hostsInfo", "h"}},
      {R"({"path":"/vmware/webfunction","headers":{}})",
       {"/vmware/webfunction", "/vmware/webfunction", ""}},
  };
  for (const auto& c : cases) {
    const Group g = GroupOf(Json::parse(c.record));
    EXPECT_EQ(g, c.group) << c.record << " -> " << g.path << " " << g.kind << " " << g.host;
  }
}

TEST(GoldenDiffTest, LeafDifferences) {
  const Json before = Json::parse(R"({"a":1,"b":{"c":"x","d":[1,2]},"e":true})");
  const Json after = Json::parse(R"({"a":1.0,"b":{"c":"y","d":[1]},"f":null})");
  const auto d = Differences(before, after);
  std::vector<std::string> lines;
  for (const auto& x : d) lines.push_back(x.pointer + " " + x.before + " -> " + x.after);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"/a 1 -> 1.0", "/b/c \"x\" -> \"y\"", "/b/d/1 2 -> (absent)",
                                      "/e true -> (absent)", "/f (absent) -> null"}));
  EXPECT_TRUE(Differences(before, before).empty());
}

class GoldenSetTest : public ::testing::Test {
 protected:
  // A capture folder holding one scenario's records.
  std::filesystem::path Capture(const std::string& name, const std::vector<Json>& records) {
    const auto dir = tmp_.path() / name;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "Suite.Scenario.jsonl");
    for (const auto& r : records) out << r.dump() << "\n";
    return dir;
  }
  Scenarios Read(const std::filesystem::path& dir) {
    auto s = ReadScenarios(dir);
    EXPECT_TRUE(s.ok()) << s.error().Text();
    return s.ok() ? *s : Scenarios{};
  }
  testsupport::TempDir tmp_{"golden-records"};
};

TEST_F(GoldenSetTest, SetsNotCountsAndOptionalRecords) {
  // Two baseline runs: one reached a second heartbeat, one did not.
  const Scenarios run1 = Read(Capture("run1", {Heartbeat("0"), Heartbeat("0"), Heartbeat("1")}));
  const Scenarios run2 = Read(Capture("run2", {Heartbeat("0")}));
  ASSERT_EQ(run1.at("Suite.Scenario").size(), 1u);
  EXPECT_EQ(run1.at("Suite.Scenario").begin()->second.size(), 2u);  // distinct records
  ASSERT_FALSE(WriteGolden(Merge({run1, run2}), tmp_.path() / "golden"));
  const Scenarios golden = Read(tmp_.path() / "golden");
  const auto& records = golden.at("Suite.Scenario").begin()->second;
  ASSERT_EQ(records.size(), 2u);
  int optional = 0;
  for (const auto& [key, entry] : records) optional += entry.optional ? 1 : 0;
  EXPECT_EQ(optional, 1);

  std::ostringstream report;
  // Present or not, an optional record is no difference; counts are none.
  for (const auto* capture : {&run1, &run2}) {
    EXPECT_EQ(Compare(golden, *capture, report).differing, 0) << report.str();
  }
}

TEST_F(GoldenSetTest, ReportsChangedNewAndMissingRecords) {
  const Scenarios golden = Merge({Read(Capture("base", {Heartbeat("0"), Performance(1, 67)}))});
  Json renamed = Heartbeat("0");
  renamed["headers"]["Lumora-Esxi-Host-Id"] = "h-2";
  const Scenarios after = Read(Capture("after", {renamed, Performance(5, 68)}));
  std::ostringstream report;
  const Comparison result = Compare(golden, after, report);
  EXPECT_EQ(result.scenarios, 1);
  EXPECT_EQ(result.differing, 1);
  EXPECT_EQ(result.differences, 3);  // performance changed; a heartbeat gone, one new
  const std::string text = report.str();
  EXPECT_NE(text.find("/vmware/data performance host h-1:\n    changed:\n"
                      "        /body/performanceMetrics/cpuUtilization: before 67, after 68"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/vmware/heartbeat heartbeat host h-1: a group no longer sent"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/vmware/heartbeat heartbeat host h-2: a group not sent before"),
            std::string::npos)
      << text;
  // A scenario on one side only is a difference too.
  std::filesystem::rename(tmp_.path() / "after" / "Suite.Scenario.jsonl",
                          tmp_.path() / "after" / "Suite.Other.jsonl");
  EXPECT_EQ(Compare(golden, Read(tmp_.path() / "after"), report).differing, 2);
}

TEST_F(GoldenSetTest, ACutLineIsAnError) {
  const auto dir = Capture("cut", {Heartbeat("0")});
  std::ofstream(dir / "Suite.Scenario.jsonl", std::ios::app) << R"({"time":"2027-01)";
  EXPECT_FALSE(ReadScenarios(dir).ok());
}

}  // namespace
}  // namespace vmwp::tools::golden
