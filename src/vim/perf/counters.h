// The performance manager's counter catalogue (its `perfCounter` property),
// indexed both ways: by key for decoding query results and by full name
// ("cpu.ready.summation": group, counter and rollup) for building queries.
//
// Keys are the server's own: they differ between servers and versions, so
// names are the only stable way to ask for a counter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::perf {

struct PerfCounterInfo {
  int32_t key = 0;
  std::string group;   // groupInfo.key: "cpu", "mem", "net", ...
  std::string name;    // nameInfo.key: "ready", "usage", ...
  std::string rollup;  // rollupType: "average", "summation", "latest", "none", ...
  std::string unit;    // unitInfo.key: "millisecond", "kiloBytes", "percent", ...
  std::string statsType;
  int32_t level = 0;

  // group.name.rollup
  std::string FullName() const;
};

void Read(types::Decoder& d, pugi::xml_node node, PerfCounterInfo& out);

class CounterCatalogue {
 public:
  CounterCatalogue() = default;
  explicit CounterCatalogue(std::vector<PerfCounterInfo> counters);

  // Null when the server has no such counter.
  const PerfCounterInfo* ByName(std::string_view full_name) const;
  const PerfCounterInfo* ByKey(int32_t key) const;

  // The keys of `names`, in their order; the first unknown name fails.
  runtime::Result<std::vector<int32_t>> Keys(const std::vector<std::string>& names) const;

  const std::vector<PerfCounterInfo>& counters() const { return counters_; }

 private:
  std::vector<PerfCounterInfo> counters_;
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_map<int32_t, size_t> by_key_;
};

// The catalogue of the session's performance manager: one retrieval per
// session, shared by its users.
runtime::Result<std::shared_ptr<const CounterCatalogue>> ReadCounterCatalogue(
    const runtime::Context& ctx, const Session& session);

}  // namespace vmwp::vim::perf
