/*
 * Builds a catalogue of the server's performance counters, searchable by full name and by numeric
 * key. ReadCounterCatalogue gives the session a loader that calls ReadCatalogue, which retrieves
 * the property, decodes its entries and passes them to the CounterCatalogue constructor. The
 * constructor indexes the list, and lookups then return pointers into it.
 */
#include "vim/perf/counters.h"

#include "vim/property_collector.h"
#include "vim/xml.h"

namespace vmwp::vim::perf {

std::string PerfCounterInfo::FullName() const {
  return group + "." + name + "." + rollup;
}

void Read(types::Decoder& d, pugi::xml_node node, PerfCounterInfo& out) {
  types::ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = d.Int32(c);
    } else if (n == "nameInfo") {
      // The info elements are nested records of which just the `key` child is kept. A groupInfo
      // key `cpu`, a nameInfo key `ready` and the rollup `summation` give the full name
      // `cpu.ready.summation`.
      out.name = ChildText(c, "key");
    } else if (n == "groupInfo") {
      out.group = ChildText(c, "key");
    } else if (n == "unitInfo") {
      out.unit = ChildText(c, "key");
    } else if (n == "rollupType") {
      out.rollup = d.Str(c);
    } else if (n == "statsType") {
      out.statsType = d.Str(c);
    } else if (n == "level") {
      out.level = d.Int32(c);
    }
  });
}

// The maps store positions in counters_, not pointers, so they stay right when the catalogue is
// moved or copied. Reordering or erasing entries after construction would break both indexes.
CounterCatalogue::CounterCatalogue(std::vector<PerfCounterInfo> counters)
    : counters_(std::move(counters)) {
  by_name_.reserve(counters_.size());
  by_key_.reserve(counters_.size());
  for (size_t i = 0; i < counters_.size(); ++i) {
    // The first entry of a name wins; servers do not repeat names, and a
    // stable choice keeps queries reproducible if one ever did.
    by_name_.emplace(counters_[i].FullName(), i);
    by_key_.emplace(counters_[i].key, i);
  }
}

// The map is keyed by std::string, hence the temporary. The pointer returned refers into counters_
// and is valid only as long as this catalogue lives.
const PerfCounterInfo* CounterCatalogue::ByName(std::string_view full_name) const {
  auto it = by_name_.find(std::string(full_name));
  return it == by_name_.end() ? nullptr : &counters_[it->second];
}

const PerfCounterInfo* CounterCatalogue::ByKey(int32_t key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : &counters_[it->second];
}

// Gives one key per name, duplicates included, so position i of the result belongs to names[i]. On
// an unknown name the keys gathered so far are dropped.
runtime::Result<std::vector<int32_t>> CounterCatalogue::Keys(
    const std::vector<std::string>& names) const {
  std::vector<int32_t> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) {
    const PerfCounterInfo* info = ByName(name);
    if (!info) return runtime::Error::New("counter \"" + name + "\" is not known to the server");
    keys.push_back(info->key);
  }
  return keys;
}

namespace {

runtime::Result<CounterCatalogue> ReadCatalogue(const runtime::Context& ctx,
                                                const Session& session) {
  const ManagedObjectReference& manager = session.content().perfManager;
  if (manager.empty()) return runtime::Error::New("the endpoint has no performance manager");
  auto result = RetrieveOne(ctx, session, manager, {"perfCounter"});
  if (!result.ok()) return runtime::Wrap(result.error(), "reading the performance counters");
  if (runtime::Error err = MissingError(*result)) {
    return runtime::Wrap(err, "reading the performance counters");
  }
  auto counters = types::DecodeArray<PerfCounterInfo>(result->objects.front().Get("perfCounter"));
  if (!counters.ok()) return runtime::Wrap(counters.error(), "reading the performance counters");
  return CounterCatalogue(std::move(counters).value());
}

}  // namespace

// The loader captures ctx and session by reference, so it may run only while this call is in
// progress.
runtime::Result<std::shared_ptr<const CounterCatalogue>> ReadCounterCatalogue(
    const runtime::Context& ctx, const Session& session) {
  // The same for every host of the server: the hosts and kinds that share
  // a session read it once.
  return session.Shared<CounterCatalogue>(
      "perfCounter",
      [&]() -> runtime::Result<CounterCatalogue> { return ReadCatalogue(ctx, session); });
}

}  // namespace vmwp::vim::perf
