#include "vmware/vmPerformance/vm_query.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vim/fault.h"
#include "vim/filter_spec.h"
#include "vim/perf/counters.h"
#include "vim/property_collector.h"
#include "vim/retrieve_result.h"
#include "vim/types/object.h"

namespace vmwp::vmware::vmPerformance {

namespace rg = resourceModel::performance::generic;

namespace {

constexpr std::string_view kPoweredOn = "poweredOn";

// What the VM list reads of a VM: the two properties alone, not the
// config and runtime records around them, which at thousands of VMs would
// be most of the answer.
struct ListedVm {
  vim::ManagedObjectReference self;
  std::optional<std::string> instanceUuid;
  std::optional<std::string> powerState;
};

runtime::Error SetProperty(ListedVm& vm, std::string_view path, pugi::xml_node val) {
  if (path == "config.instanceUuid") return vim::types::DecodeInto(vm.instanceUuid, val);
  if (path == "runtime.powerState") return vim::types::DecodeInto(vm.powerState, val);
  return vim::types::UnsupportedPath("VirtualMachine", path);
}

}  // namespace

runtime::Result<std::vector<PoweredOnVm>> PoweredOnVms(const runtime::Context& ctx,
                                                       const vim::Session& session,
                                                       const vim::ManagedObjectReference& host) {
  if (host.empty()) return runtime::Error::New("no host system to list the VMs of");
  vim::PropertyFilterSpec spec;
  spec.propSet.push_back(
      vim::PropertiesOf("VirtualMachine", {"config.instanceUuid", "runtime.powerState"}));
  spec.objectSet.push_back(vim::FollowSpec(host, "vm"));
  std::vector<PoweredOnVm> out;
  runtime::Error err =
      vim::RetrieveEach(ctx, session, spec, {}, [&](const vim::ObjectContent& o) -> runtime::Error {
        ListedVm vm;
        if (runtime::Error e = vim::DecodeProperties(o, vm, vim::PropertyOf)) return e;
        // A VM without an identity could not be told apart by whoever
        // receives its record.
        if (vm.powerState.value_or("") != kPoweredOn || vm.instanceUuid.value_or("").empty()) {
          return {};
        }
        out.push_back({std::move(vm.self), std::move(*vm.instanceUuid)});
        return {};
      });
  if (err) return err;
  return out;
}

std::vector<std::vector<vim::perf::PerfQuerySpec>> Batches(
    std::vector<vim::perf::PerfQuerySpec> specs, std::size_t perQuery) {
  perQuery = std::max<std::size_t>(perQuery, 1);
  std::vector<std::vector<vim::perf::PerfQuerySpec>> out;
  out.reserve((specs.size() + perQuery - 1) / perQuery);
  for (std::size_t at = 0; at < specs.size(); at += perQuery) {
    const std::size_t end = std::min(specs.size(), at + perQuery);
    out.emplace_back(std::make_move_iterator(specs.begin() + static_cast<std::ptrdiff_t>(at)),
                     std::make_move_iterator(specs.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  return out;
}

std::vector<rg::Performance> VmRecords(const std::vector<performance::cpu::CounterName>& counters,
                                       const std::vector<PoweredOnVm>& vms,
                                       const std::vector<vim::perf::EntityMetric>& answers,
                                       const json::Time& now) {
  std::unordered_map<std::string_view, const vim::perf::EntityMetric*> byEntity;
  byEntity.reserve(answers.size());
  for (const vim::perf::EntityMetric& m : answers) {
    if (m.entity.type == "VirtualMachine") byEntity.emplace(m.entity.value, &m);
  }
  std::vector<rg::Performance> out;
  out.reserve(vms.size());
  for (const PoweredOnVm& vm : vms) {
    auto it = byEntity.find(vm.self.value);
    if (it == byEntity.end() || it->second->series.empty()) continue;
    rg::Performance rec = performance::cpu::populateGenericMetrics(counters, it->second->series);
    if (rec.Object.empty()) continue;
    rec.CreateTimeUTC = now;
    rec.Entity = vm.instanceUuid;
    out.push_back(std::move(rec));
  }
  return out;
}

namespace {

bool IsGone(const runtime::Error& err) {
  return vim::FaultType(err) == "ManagedObjectNotFound";
}

std::vector<vim::ManagedObjectReference> Refs(const std::vector<PoweredOnVm>& vms) {
  std::vector<vim::ManagedObjectReference> refs;
  refs.reserve(vms.size());
  for (const PoweredOnVm& vm : vms) refs.push_back(vm.self);
  return refs;
}

// The answers for `vms` at `keys`, batch after batch. A batch refused
// because one of its VMs was removed since the list is asked again with
// the VMs the host still runs (listed once for all batches).
runtime::Result<std::vector<vim::perf::EntityMetric>> Query(
    const runtime::Context& ctx, const vim::Session& session,
    const vim::ManagedObjectReference& host, const std::vector<PoweredOnVm>& vms,
    const std::vector<int32_t>& keys, const vim::perf::CounterCatalogue& catalogue,
    std::size_t perQuery) {
  std::optional<std::unordered_set<std::string>> still;  // the VMs of a second list
  std::vector<vim::perf::EntityMetric> out;
  for (auto& batch :
       Batches(vim::perf::SpecsForEntities(Refs(vms), keys, 1, vim::perf::kRealtimeInterval),
               perQuery)) {
    auto got = vim::perf::QueryPerf(ctx, session, batch, catalogue);
    if (!got.ok() && IsGone(got.error())) {
      if (!still) {
        auto again = PoweredOnVms(ctx, session, host);
        if (!again.ok()) return again.error();
        still.emplace();
        for (const PoweredOnVm& vm : *again) still->insert(vm.self.value);
      }
      std::erase_if(batch, [&](const vim::perf::PerfQuerySpec& spec) {
        return !still->contains(spec.entity.value);
      });
      if (batch.empty()) continue;
      got = vim::perf::QueryPerf(ctx, session, batch, catalogue);
    }
    if (!got.ok()) return got.error();
    for (vim::perf::EntityMetric& m : std::move(got).value()) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

runtime::Result<std::vector<rg::Performance>> CollectVms(
    const std::string& txid, const runtime::Context& ctx, const vim::Session& session,
    const vim::ManagedObjectReference& host,
    const std::vector<performance::cpu::CounterName>& counters, logger::Log& log,
    const VmQueryOptions& options) {
  // Without a counter the query would ask for every counter of every VM;
  // nothing was chosen, so nothing is asked.
  if (counters.empty()) return std::vector<rg::Performance>{};
  auto catalogue = vim::perf::ReadCounterCatalogue(ctx, session);
  if (!catalogue.ok()) return catalogue.error();
  std::vector<int32_t> keys;
  for (const auto& c : counters) {
    const vim::perf::PerfCounterInfo* info = (*catalogue)->ByName(c.FullName());
    if (!info) {
      log.Debug(txid, "counter %s not a valid", c.FullName());
      continue;
    }
    keys.push_back(info->key);
  }
  if (keys.empty()) return std::vector<rg::Performance>{};
  auto vms = PoweredOnVms(ctx, session, host);
  if (!vms.ok()) return vms.error();
  if (vms->empty()) return std::vector<rg::Performance>{};
  auto answers = Query(ctx, session, host, *vms, keys, **catalogue, options.specsPerQuery);
  if (!answers.ok()) return answers.error();
  return VmRecords(counters, *vms, *answers, json::Time::Now());
}

}  // namespace vmwp::vmware::vmPerformance
