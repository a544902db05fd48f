// The counter catalogue and QueryPerf against the simulator. Its values are
// random, so only shapes, names and the order of samples are checked.
#include <gtest/gtest.h>

#include "support/vcsim.h"
#include "vim/perf/counters.h"
#include "vim/perf/query.h"
#include "vim/property_collector.h"
#include "vim/view.h"

namespace vmwp::vim::perf {
namespace {

// Starts a simulator, connects with its CA file and carries one query from end to end: counter
// names become keys through the catalogue, a container view yields the hosts, and the specs built
// for them go out in a single QueryPerf call. Each step feeds the next, so a failed one ends the
// test at its ASSERT before its result is dereferenced. The answer is then matched to the hosts by
// index.
TEST(PerfVcsimTest, CatalogueAndRealtimeQueryOfEveryHost) {
  auto sim = testsupport::Vcsim::Start({});
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  const runtime::Context ctx = runtime::Context::Background();
  auto session = Session::Connect(ctx, (*sim)->url(), TlsSettings{false, (*sim)->ca_file()});
  ASSERT_TRUE(session.ok()) << session.error().Text();

  auto catalogue = ReadCounterCatalogue(ctx, **session);
  ASSERT_TRUE(catalogue.ok()) << catalogue.error().Text();
  const PerfCounterInfo* usage = (*catalogue)->ByName("cpu.usage.average");
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->unit, "percent");
  auto keys = (*catalogue)->Keys({"cpu.usage.average", "mem.state.latest"});
  ASSERT_TRUE(keys.ok()) << keys.error().Text();

  auto view =
      CreateContainerView(ctx, **session, (*session)->content().rootFolder, {"HostSystem"}, true);
  ASSERT_TRUE(view.ok()) << view.error().Text();
  auto hosts = RetrieveFromView(ctx, **session, *view, "HostSystem", {"name"});
  ASSERT_TRUE(hosts.ok()) << hosts.error().Text();
  std::vector<ManagedObjectReference> refs;
  for (const ObjectContent& o : hosts->objects) refs.push_back(o.obj);
  ASSERT_EQ(refs.size(), 4u);  // the standalone host and the cluster's three

  // Three samples per host and two counter keys are asked for, which is where the sizes 3 and 2
  // checked below come from.
  auto result =
      QueryPerf(ctx, **session, SpecsForEntities(refs, *keys, 3, kRealtimeInterval), **catalogue);
  ASSERT_TRUE(result.ok()) << result.error().Text();
  // Must be fatal: the loop indexes the result by the positions in refs.
  ASSERT_EQ(result->size(), refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    const EntityMetric& m = (*result)[i];
    EXPECT_EQ(m.entity, refs[i]);
    ASSERT_EQ(m.sampleInfo.size(), 3u);
    // The simulator sends the newest sample first.
    EXPECT_LT(m.sampleInfo[0].timestamp, m.sampleInfo[2].timestamp);
    EXPECT_EQ(m.sampleInfo[0].interval, kRealtimeInterval);
    // One series for each key, in the order the names were given to Keys.
    ASSERT_EQ(m.series.size(), 2u);
    EXPECT_EQ(m.series[0].name, "cpu.usage.average");
    EXPECT_EQ(m.series[1].name, "mem.state.latest");
    EXPECT_EQ(m.series[0].values.size(), 3u);
  }
}

}  // namespace
}  // namespace vmwp::vim::perf
