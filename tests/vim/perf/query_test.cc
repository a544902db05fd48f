// QueryPerf answers as servers write them: per-instance series, samples in
// either order, counters the catalogue lacks; and the specs sent.
#include "vim/perf/query.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "vim/xml.h"

namespace vmwp::vim::perf {
namespace {

// Feeds hand-written XML to DecodeEntityMetric and checks the decoded series, looks counters up in
// a three-entry catalogue, and compares the XML that WriteQuerySpec produces. The decoding tests
// share one newest-first answer; those that need another shape edit a copy of its text, so the
// exact spelling and order of its elements matter to their searches. Each test builds its own
// catalogue here, whose entries 2, 6 and 98 are the keys the answers and specs refer to, while 777
// is left out on purpose.
CounterCatalogue Catalogue() {
  return CounterCatalogue({
      {2, "cpu", "usage", "none", "percent", "rate", 4},
      {6, "cpu", "ready", "summation", "millisecond", "delta", 1},
      {98, "mem", "state", "latest", "number", "absolute", 2},
  });
}

// A host of two logical processors: the aggregate and one series per CPU,
// three samples of which the newest comes first, as the simulator sends
// them. The sample of 10:00:40 holds 30, 3 and 13.
constexpr const char* kNewestFirst = R"(
<returnval xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="PerfEntityMetric">
  <entity type="HostSystem">host-21</entity>
  <sampleInfo><timestamp>2024-03-01T10:00:40Z</timestamp><interval>20</interval></sampleInfo>
  <sampleInfo><timestamp>2024-03-01T10:00:20Z</timestamp><interval>20</interval></sampleInfo>
  <sampleInfo><timestamp>2024-03-01T10:00:00Z</timestamp><interval>20</interval></sampleInfo>
  <value xsi:type="PerfMetricIntSeries"><id><counterId>2</counterId><instance></instance></id>
    <value>30</value><value>20</value><value>10</value></value>
  <value xsi:type="PerfMetricIntSeries"><id><counterId>2</counterId><instance>0</instance></id>
    <value>3</value><value>2</value><value>1</value></value>
  <value xsi:type="PerfMetricIntSeries"><id><counterId>2</counterId><instance>1</instance></id>
    <value>13</value><value>12</value><value>11</value></value>
  <value xsi:type="PerfMetricIntSeries"><id><counterId>777</counterId><instance></instance></id>
    <value>7</value><value>8</value><value>9</value></value>
</returnval>)";

// The caller owns the document because the returned node points into it and is valid only as long
// as the document lives. The check is an EXPECT since gtest's ASSERT cannot be used in a function
// that returns a value.
pugi::xml_node Load(pugi::xml_document& doc, const std::string& text) {
  EXPECT_TRUE(doc.load_string(text.c_str()));
  return doc.document_element();
}

// The answer lists 10:00:40, 10:00:20, 10:00:00, so decoding has to reverse the samples and, with
// them, the values of every series: 30, 20, 10 becomes 10, 20, 30. Otherwise values would no
// longer sit at the index of their sample.
TEST(DecodeEntityMetricTest, SeriesPerInstanceOldestFirstBySampleTime) {
  pugi::xml_document doc;
  auto m = DecodeEntityMetric(Load(doc, kNewestFirst), Catalogue());
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->entity, (ManagedObjectReference{"HostSystem", "host-21"}));
  ASSERT_EQ(m->sampleInfo.size(), 3u);
  EXPECT_LT(m->sampleInfo[0].timestamp, m->sampleInfo[1].timestamp);
  EXPECT_LT(m->sampleInfo[1].timestamp, m->sampleInfo[2].timestamp);
  EXPECT_EQ(m->sampleInfo[2].interval, 20);

  struct Want {
    std::string name, unit, instance;
    std::vector<int64_t> values;
  };
  // Series stay in the order of the answer; only the values inside them are reversed. The empty
  // instance is the aggregate, and the same counter appears once more for each CPU.
  const std::vector<Want> want = {
      {"cpu.usage.none", "percent", "", {10, 20, 30}},
      {"cpu.usage.none", "percent", "0", {1, 2, 3}},
      {"cpu.usage.none", "percent", "1", {11, 12, 13}},
      // Unknown to the catalogue: named by its key rather than dropped.
      {"777", "", "", {9, 8, 7}},
  };
  ASSERT_EQ(m->series.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m->series[i].name, want[i].name) << i;
    EXPECT_EQ(m->series[i].unit, want[i].unit) << i;
    EXPECT_EQ(m->series[i].instance, want[i].instance) << i;
    EXPECT_EQ(m->series[i].values, want[i].values) << i;
  }
}

TEST(DecodeEntityMetricTest, OldestFirstAnswersKeepTheirOrder) {
  std::string text = kNewestFirst;
  // Swap the first and last timestamps: the answer is now oldest first.
  auto a = text.find("10:00:40");
  // Both positions are looked up before either replacement. After the first one the text holds
  // 10:00:00 twice, and a search would find the wrong one. The strings are equally long, so b
  // stays valid.
  auto b = text.find("10:00:00");
  text.replace(a, 8, "10:00:00");
  text.replace(b, 8, "10:00:40");
  pugi::xml_document doc;
  auto m = DecodeEntityMetric(Load(doc, text), Catalogue());
  ASSERT_TRUE(m.ok()) << m.error().Text();
  // The values are those of the unedited answer, 30, 20, 10, and now they stay as sent: the
  // timestamps decide about reversing, not a fixed assumption about the server.
  EXPECT_EQ(m->series[0].values, (std::vector<int64_t>{30, 20, 10}));
}

TEST(DecodeEntityMetricTest, MalformedAnswersFail) {
  struct Case {
    const char* name;
    std::string from, to;
    std::string error;
  };
  const Case cases[] = {
      {"a bad number", "<value>3</value>", "<value>x</value>", "invalid integer"},
      {"a bad time", "2024-03-01T10:00:20Z", "yesterday", "timestamp"},
      {"CSV format", "xsi:type=\"PerfEntityMetric\"", "xsi:type=\"PerfEntityMetricCSV\"",
       "unexpected performance result PerfEntityMetricCSV"},
  };
  for (const Case& c : cases) {
    std::string text = kNewestFirst;
    // Replaces the first match only. For the bad number that is the newest value of instance 0, as
    // the closing tag in the pattern keeps it from matching 30.
    text.replace(text.find(c.from), c.from.size(), c.to);
    pugi::xml_document doc;
    auto m = DecodeEntityMetric(Load(doc, text), Catalogue());
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_NE(m.error().Text().find(c.error), std::string::npos)
        << c.name << ": " << m.error().Text();
  }
}

TEST(DecodeEntityMetricTest, ShortSeriesKeepTheirValuesOldestFirst) {
  // Servers that leave zero values out send fewer values than samples.
  std::string text = kNewestFirst;
  // 16 is the length of the removed element. Instance 0 is left with 2, 1 against three samples,
  // and must come out as 1, 2 with nothing padded in.
  text.replace(text.find("<value>3</value>"), 16, "");
  pugi::xml_document doc;
  auto m = DecodeEntityMetric(Load(doc, text), Catalogue());
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->series[1].values, (std::vector<int64_t>{1, 2}));
  // A neighbouring series with all its values is not affected by the short one.
  EXPECT_EQ(m->series[0].values, (std::vector<int64_t>{10, 20, 30}));
}

TEST(CounterCatalogueTest, LooksUpByFullNameAndKey) {
  CounterCatalogue c = Catalogue();
  ASSERT_NE(c.ByName("cpu.ready.summation"), nullptr);
  EXPECT_EQ(c.ByName("cpu.ready.summation")->key, 6);
  // A name without its rollup part is no match, not even when just one counter starts with it.
  EXPECT_EQ(c.ByName("cpu.ready"), nullptr);
  EXPECT_EQ(c.ByKey(98)->FullName(), "mem.state.latest");
  auto keys = c.Keys({"mem.state.latest", "cpu.ready.summation"});
  ASSERT_TRUE(keys.ok());
  // Keys come back in the order of the names asked for, here 98 before 6, not in catalogue order.
  EXPECT_EQ(*keys, (std::vector<int32_t>{98, 6}));
  // One unknown name fails the whole call, although the first name is known, and the error quotes
  // the one that was not found.
  auto unknown = c.Keys({"cpu.ready.summation", "mem.nothing.latest"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Text(), "counter \"mem.nothing.latest\" is not known to the server");
}

TEST(WriteQuerySpecTest, ElementsInSchemaOrder) {
  // Two entities give two specs with the same counters. The second is written below, to show that
  // each spec carries its own entity.
  auto specs = SpecsForEntities({{"HostSystem", "host-1"}, {"HostSystem", "host-2"}}, {6, 98}, 1,
                                kRealtimeInterval);
  ASSERT_EQ(specs.size(), 2u);
  std::string out;
  // The writer appends to out through this pointer, so clearing the string later lets the same
  // writer be used for the second spec.
  SoapWriter w(&out);
  WriteQuerySpec(w, specs[1]);
  EXPECT_EQ(out,
            "<querySpec><entity type=\"HostSystem\">host-2</entity><maxSample>1</maxSample>"
            "<metricId><counterId>6</counterId><instance>*</instance></metricId>"
            "<metricId><counterId>98</counterId><instance>*</instance></metricId>"
            "<intervalId>20</intervalId><format>normal</format></querySpec>");

  // No interval: the element is left out, so the server picks its own.
  out.clear();
  // An interval of 0 stands for none given.
  PerfQuerySpec bare = SpecsForEntities({{"HostSystem", "host-1"}}, {6}, 1, 0)[0];
  WriteQuerySpec(w, bare);
  EXPECT_EQ(out.find("intervalId"), std::string::npos) << out;
}

}  // namespace
}  // namespace vmwp::vim::perf
