/*
 * Builds QueryPerf requests and turns the answers into series ordered by time. SpecsForEntities
 * prepares the specs, QueryPerf writes them all into one call with WriteQuerySpec, and each
 * returnval goes through DecodeEntityMetric. Decoding has two stages: samples and raw values are
 * collected first, then a sort order computed from the timestamps is applied to both. The counter
 * catalogue supplies the names and units for the numeric keys in the answer.
 */
#include "vim/perf/query.h"

#include <algorithm>
#include <numeric>

#include "json/time.h"
#include "vim/types/decoder.h"
#include "vim/xml.h"

namespace vmwp::vim::perf {

namespace {

// A series as received. It is held back because its values can be put in order only after all
// sample timestamps have been read.
struct RawSeries {
  PerfMetricId id;
  std::vector<int64_t> values;
};

void ReadSeries(types::Decoder& d, pugi::xml_node node, RawSeries& out) {
  types::ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "id") {
      out.id.counterId = d.Int32(Child(c, "counterId"));
      out.id.instance = ChildText(c, "instance");
    } else if (n == "value") {
      out.values.push_back(d.Int64(c));
    }
  });
}

}  // namespace

// The elements follow the sequence of the vSphere PerfQuerySpec type, so a new field has to go in
// at its place there, not at the end.
void WriteQuerySpec(SoapWriter& w, const PerfQuerySpec& spec) {
  w.Open("querySpec");
  w.Ref("entity", spec.entity);
  if (spec.startTime) w.Text("startTime", json::FormatRFC3339(*spec.startTime));
  if (spec.endTime) w.Text("endTime", json::FormatRFC3339(*spec.endTime));
  if (spec.maxSample > 0) w.Int("maxSample", spec.maxSample);
  for (const PerfMetricId& id : spec.metricId) {
    w.Open("metricId");
    w.Int("counterId", id.counterId);
    // Written even when empty, because an empty instance is a meaningful value: it selects the
    // aggregate.
    w.Text("instance", id.instance);
    w.Close("metricId");
  }
  if (spec.intervalId > 0) w.Int("intervalId", spec.intervalId);
  if (!spec.format.empty()) w.Text("format", spec.format);
  w.Close("querySpec");
}

runtime::Result<EntityMetric> DecodeEntityMetric(pugi::xml_node node,
                                                 const CounterCatalogue& catalogue) {
  std::string_view type = XsiType(node);
  // A result without a declared type is accepted as a PerfEntityMetric; only a different declared
  // type is refused.
  if (!type.empty() && type != "PerfEntityMetric") {
    return runtime::Error::New("unexpected performance result " + std::string(type));
  }
  types::Decoder d;
  EntityMetric out;
  std::vector<RawSeries> raw;
  types::ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "entity") {
      out.entity = DecodeMoRef(c);
    } else if (n == "sampleInfo") {
      PerfSampleInfo& s = out.sampleInfo.emplace_back();
      s.timestamp = d.DateTime(Child(c, "timestamp"));
      s.interval = d.Int32(Child(c, "interval"));
    } else if (n == "value") {
      ReadSeries(d, c, raw.emplace_back());
    }
  });
  // Checked before sorting, so the order is not computed from timestamps that failed to decode.
  if (d.error()) return runtime::Wrap(d.error(), "performance result of " + out.entity.value);

  // The order of the samples, oldest first; a stable sort keeps servers
  // that already send oldest first untouched.
  std::vector<size_t> order(out.sampleInfo.size());
  // order[k] is the received position of the k-th oldest sample. Timestamps 30, 20, 10 give the
  // order 2, 1, 0.
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return out.sampleInfo[a].timestamp < out.sampleInfo[b].timestamp;
  });
  // The order 2, 1, 0 sets both flags. Timestamps 10, 30, 20 give 0, 2, 1, which sets only
  // reorder. So do 20, 20, 10, giving 2, 0, 1, because the stable sort keeps the equal pair in its
  // received order. With no samples or just one, reorder is false and nothing moves.
  const bool reorder = !std::is_sorted(order.begin(), order.end());
  const bool newest_first = std::is_sorted(order.rbegin(), order.rend());
  if (reorder) {
    std::vector<PerfSampleInfo> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(out.sampleInfo[i]);
    out.sampleInfo = std::move(sorted);
  }

  out.series.reserve(raw.size());
  for (RawSeries& r : raw) {
    MetricSeries& s = out.series.emplace_back();
    s.counterId = r.id.counterId;
    s.instance = std::move(r.id.instance);
    if (const PerfCounterInfo* info = catalogue.ByKey(r.id.counterId)) {
      s.name = info->FullName();
      s.unit = info->unit;
    } else {
      // A counter the catalogue lacks keeps its series, named by the key in decimal and with an
      // empty unit.
      s.name = std::to_string(r.id.counterId);
    }
    // Values pair with samples by position, so the same permutation fits only when the counts
    // agree. With the order 2, 1, 0, the values 7, 8, 9 become 9, 8, 7.
    if (reorder && r.values.size() == order.size()) {
      s.values.reserve(order.size());
      for (size_t i : order) s.values.push_back(r.values[i]);
    } else {
      // A series shorter than the samples (the simulator drops zero values)
      // cannot be matched to them; it keeps the answer's direction turned
      // the way the samples were.
      s.values = std::move(r.values);
      // Two values 5, 4 against three samples sent newest first become 4, 5. For a mixed sample
      // order no direction can be inferred, so the values stay as received.
      if (reorder && newest_first) std::reverse(s.values.begin(), s.values.end());
    }
  }
  return out;
}

runtime::Result<std::vector<EntityMetric>> QueryPerf(const runtime::Context& ctx,
                                                     const Session& session,
                                                     const std::vector<PerfQuerySpec>& specs,
                                                     const CounterCatalogue& catalogue) {
  const ManagedObjectReference& manager = session.content().perfManager;
  if (manager.empty()) return runtime::Error::New("the endpoint has no performance manager");
  auto response = session.Invoke(ctx, "QueryPerf", manager, [&](SoapWriter& w) {
    for (const PerfQuerySpec& spec : specs) WriteQuerySpec(w, spec);
  });
  if (!response.ok()) return response.error();
  std::vector<EntityMetric> out;
  // Only a size hint: the number of results is decided by the answer, and none at all gives an
  // empty list. A single result that fails to decode fails the whole query.
  out.reserve(specs.size());
  for (pugi::xml_node r = response->returnval(); r; r = NextSame(r)) {
    auto metric = DecodeEntityMetric(r, catalogue);
    if (!metric.ok()) return metric.error();
    out.push_back(std::move(metric).value());
  }
  return out;
}

// Each entity gets its own copy of the same metric list: two entities and three keys give two
// specs with three metric ids each.
std::vector<PerfQuerySpec> SpecsForEntities(const std::vector<ManagedObjectReference>& entities,
                                            const std::vector<int32_t>& keys, int32_t maxSample,
                                            int32_t intervalId) {
  std::vector<PerfMetricId> ids;
  ids.reserve(keys.size());
  for (int32_t key : keys) ids.push_back({key, std::string(kAllInstances)});
  std::vector<PerfQuerySpec> specs;
  specs.reserve(entities.size());
  for (const ManagedObjectReference& entity : entities) {
    PerfQuerySpec& spec = specs.emplace_back();
    spec.entity = entity;
    spec.maxSample = maxSample;
    spec.metricId = ids;
    spec.intervalId = intervalId;
  }
  return specs;
}

}  // namespace vmwp::vim::perf
