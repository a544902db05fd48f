// The VMs of one host that have performance data to report, and their
// counters in as few QueryPerf calls as the server accepts: one query spec
// per VM, at most one sample each, at the real-time interval.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "json/time.h"
#include "logger/log.h"
#include "resourceModel/performance/generic/performance.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/perf/query.h"
#include "vim/session.h"
#include "vmware/performance/cpu/cpu.h"

namespace vmwp::vmware::vmPerformance {

// Query specs, one per VM, in one QueryPerf call. vCenter 5.5 and 6.0
// refuse real-time queries over more than 64 objects
// (config.vpxd.stats.maxQueryMetrics, 64 there, 256 from 6.5 on), an ESXi
// host takes more; 64 is what every server takes, and still one call for
// the 20 to 60 VMs a host typically runs.
inline constexpr std::size_t kSpecsPerQuery = 64;

// A powered-on VM of the host: its reference and the identity the guest
// inventory and the relations report it by (config.instanceUuid).
struct PoweredOnVm {
  vim::ManagedObjectReference self;
  std::string instanceUuid;
};

// The powered-on VMs of `host` with an identity, in one retrieval that
// follows the host's "vm" property: a VM removed since is simply absent.
runtime::Result<std::vector<PoweredOnVm>> PoweredOnVms(const runtime::Context& ctx,
                                                       const vim::Session& session,
                                                       const vim::ManagedObjectReference& host);

// `specs` cut in order into batches of at most `perQuery` (at least 1).
std::vector<std::vector<vim::perf::PerfQuerySpec>> Batches(
    std::vector<vim::perf::PerfQuerySpec> specs, std::size_t perQuery);

// One generic performance record per VM of `vms` that the answers hold
// series for, in the order of `vms`: "entity" its identity, "object" its
// series grouped as the generic counters are. A VM without an answer or
// with no series in it (gone or powered off since it was listed) has none.
std::vector<resourceModel::performance::generic::Performance> VmRecords(
    const std::vector<performance::cpu::CounterName>& counters, const std::vector<PoweredOnVm>& vms,
    const std::vector<vim::perf::EntityMetric>& answers, const json::Time& now);

struct VmQueryOptions {
  std::size_t specsPerQuery = kSpecsPerQuery;
};

// The records of the host's powered-on VMs for `counters`. A counter the
// server does not know is logged at debug level under `txid` and left
// out. A batch that the server refuses because one of its VMs no longer
// exists is asked again once, with the VMs the host still runs.
runtime::Result<std::vector<resourceModel::performance::generic::Performance>> CollectVms(
    const std::string& txid, const runtime::Context& ctx, const vim::Session& session,
    const vim::ManagedObjectReference& host,
    const std::vector<performance::cpu::CounterName>& counters, logger::Log& log,
    const VmQueryOptions& options = {});

}  // namespace vmwp::vmware::vmPerformance
