// QueryPerf: samples of performance counters for several entities in one
// call, turned into one series per counter and instance.
//
// Series values are ordered oldest first by the samples' timestamps, not by
// their position in the answer: servers differ in the order they send
// (the simulator sends the newest sample first). A series with fewer values
// than samples is kept rather than refused: consumers read its last value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/envelope.h"
#include "vim/moref.h"
#include "vim/perf/counters.h"
#include "vim/session.h"
#include "vim/types/datetime.h"

namespace vmwp::vim::perf {

// "*" asks for every instance, the aggregate ("") included.
inline constexpr std::string_view kAllInstances = "*";
// The real-time interval of hosts and VMs, in seconds.
inline constexpr int32_t kRealtimeInterval = 20;

struct PerfMetricId {
  int32_t counterId = 0;
  std::string instance;
};

struct PerfQuerySpec {
  ManagedObjectReference entity;
  std::optional<types::Time> startTime;
  std::optional<types::Time> endTime;
  // Samples per series; 0 leaves it out, which servers read as "all in
  // the range".
  int32_t maxSample = 0;
  std::vector<PerfMetricId> metricId;
  // 0 leaves it out: the server picks the entity's default interval.
  int32_t intervalId = 0;
  std::string format = "normal";
};

struct PerfSampleInfo {
  types::Time timestamp;
  int32_t interval = 0;
};

struct MetricSeries {
  std::string name;  // the counter's full name; its key when the catalogue lacks it
  std::string unit;
  std::string instance;  // "" for the aggregate
  int32_t counterId = 0;
  std::vector<int64_t> values;  // oldest first
};

struct EntityMetric {
  ManagedObjectReference entity;
  std::vector<PerfSampleInfo> sampleInfo;  // oldest first
  std::vector<MetricSeries> series;        // in the order received
};

void WriteQuerySpec(SoapWriter& w, const PerfQuerySpec& spec);

// Decodes one PerfEntityMetric (a <returnval> of QueryPerf). Other result
// kinds (CSV) are refused.
runtime::Result<EntityMetric> DecodeEntityMetric(pugi::xml_node node,
                                                 const CounterCatalogue& catalogue);

// One QueryPerf call for all `specs`; one entry per entity the server
// answered for, in the order of the answer.
runtime::Result<std::vector<EntityMetric>> QueryPerf(const runtime::Context& ctx,
                                                     const Session& session,
                                                     const std::vector<PerfQuerySpec>& specs,
                                                     const CounterCatalogue& catalogue);

// The specs of the usual query: for each entity, the counters `keys` in
// every instance, at most `maxSample` samples at `intervalId` (0: none).
std::vector<PerfQuerySpec> SpecsForEntities(const std::vector<ManagedObjectReference>& entities,
                                            const std::vector<int32_t>& keys, int32_t maxSample,
                                            int32_t intervalId);

}  // namespace vmwp::vim::perf
