// One run of each collector kind over every host of a simulated vCenter
// (one data center, VMWP_BENCH_HOSTS (4) standalone hosts, VMS virtual
// machines per host), as
// the collector frame runs it: host systems with the kind's properties,
// SetAttribute, GetData. Per kind: SOAP calls per run (from the
// simulator's request trace, in a separate traced simulator so tracing does
// not weigh on the timed one), this process's CPU time, the simulator's CPU
// time serving the same run and their ratio; then govc fetching the VMs'
// properties as the peer, and this process's peak memory.
//
//   vmware_collectors_bench [VMS_PER_HOST (50)] [ROUNDS (5)]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "logger/registry.h"
#include "support/cpu_time.h"
#include "support/shipped_counters.h"
#include "support/vcsim.h"
#include "vim/inventory/retrieve.h"
#include "vim/property_collector.h"
#include "vim/view.h"
#include "vmware/asset/asset.h"
#include "vmware/genericPerformance/generic_performance.h"
#include "vmware/inventory/inventory.h"
#include "vmware/performance/performance.h"
#include "vmware/relations/relations.h"
#include "vmware/systemstate/systemstate.h"
#include "vmware/vmPerformance/vm_performance.h"

namespace vmwp::vmware {
namespace {

using Clock = std::chrono::steady_clock;

struct Kind {
  const char* name;
  std::shared_ptr<NonVirtualizationMetrics> collector;
  std::vector<std::string> paths;
};

// Every kind, or those VMWP_BENCH_KINDS names (space-separated).
std::vector<Kind> Kinds() {
  auto log = logger::Get();
  const std::vector<std::string> perf = {"summary", "config", "hardware", "datastore"};
  std::vector<Kind> all = {
      {"asset", asset::NewAsset(log), {"summary", "config", "hardware"}},
      {"systemstate", systemstate::NewSystemstate(), {"runtime", "config"}},
      {"hostsInventory",
       inventory::NewHostInventory(log),
       {"summary", "config", "hardware", "datastore", "vm", "network"}},
      {"relations", relations::NewRelations(log), {"summary", "config", "hardware", "vm"}},
      {"hostsPerformance", performance::NewHostsPerformance(log), perf},
      {"genericperformance", genericPerformance::NewHostsGenericPerformance(log), perf},
      {"vmPerformance", vmPerformance::NewVmPerformance(log), {"config"}},
  };
  const char* v = std::getenv("VMWP_BENCH_KINDS");
  if (!v || !*v) return all;
  const std::string chosen = std::string(" ") + v + " ";
  std::vector<Kind> out;
  for (Kind& k : all) {
    if (chosen.find(std::string(" ") + k.name + " ") != std::string::npos) out.push_back(k);
  }
  return out;
}

model::PerformanceCounterConfig Counters() {
  model::PerformanceCounterConfig cfg;
  cfg.PerformancePaths.emplace_back().Path = {"cpu", "usage.average", "", ""};
  cfg.PerformancePaths.emplace_back().Path = {"mem", "usage.average", "", ""};
  // The shipped counter file's VM counters.
  for (const auto& [object, counter] : testsupport::ShippedVmCounters()) {
    cfg.VmPerformancePaths.emplace_back().Path = {object, counter, "", ""};
  }
  return cfg;
}

std::string Hosts() {
  const char* v = std::getenv("VMWP_BENCH_HOSTS");
  return v && *v ? v : "4";
}

std::unique_ptr<testsupport::Vcsim> Start(int vms, const std::string& trace) {
  testsupport::VcsimOptions o;
  o.flags = {"-cluster",         "0",     "-host", "0",
             "-standalone-host", Hosts(), "-vm",   std::to_string(vms)};
  if (!trace.empty()) o.flags.insert(o.flags.end(), {"-trace", "-trace-file", trace});
  // Tens of thousands of VMs take the simulator a while to build.
  o.ready_timeout = std::chrono::minutes(5);
  auto sim = testsupport::Vcsim::Start(o);
  if (!sim.ok()) {
    std::fprintf(stderr, "%s\n", sim.error().Text().c_str());
    std::exit(1);
  }
  return std::move(sim).value();
}

// One run of `kind` over every host; the number of guests or relations seen.
size_t RunKind(const testsupport::Vcsim& sim, Kind& kind) {
  const auto& ctx = runtime::Context::Background();
  auto session = vim::Session::Connect(ctx, sim.url(), vim::TlsSettings{false, sim.ca_file()});
  if (!session.ok()) std::exit(1);
  auto view = vim::CreateContainerView(ctx, **session, (*session)->content().rootFolder,
                                       {"HostSystem"}, true);
  if (!view.ok()) std::exit(1);
  auto hosts = vim::RetrieveFromView(ctx, **session, *view, "HostSystem", kind.paths);
  (void)vim::DestroyView(ctx, **session, *view);
  if (!hosts.ok()) std::exit(1);
  size_t bytes = 0;
  for (const auto& o : hosts->objects) {
    auto h = vim::inventory::DecodeContent<vim::types::HostSystem>(o);
    if (!h.ok()) std::exit(1);
    kind.collector->SetAttribute(ctx, *session, {}, *h, Counters());
    bytes += kind.collector->GetData("bench").json.size();
  }
  (void)(*session)->Logout(ctx);
  return bytes;
}

}  // namespace
}  // namespace vmwp::vmware

int main(int argc, char** argv) {
  using namespace vmwp;
  using namespace vmwp::vmware;
  const int vms = argc > 1 ? std::atoi(argv[1]) : 50;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string trace = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/vmware_collectors_bench." + std::to_string(getpid()) + ".trace";

  std::vector<size_t> calls;
  {
    auto traced = Start(vms, trace);
    for (Kind& k : Kinds()) {
      const size_t before = testsupport::TotalCalls(testsupport::TracedSoapCalls(trace));
      RunKind(*traced, k);
      calls.push_back(testsupport::TotalCalls(testsupport::TracedSoapCalls(trace)) - before);
    }
  }
  std::remove(trace.c_str());

  auto sim = Start(vms, "");
  std::printf("%s hosts x %d VMs, %d rounds; per run of one kind over all hosts\n", Hosts().c_str(),
              vms, rounds);
  std::printf("%-20s %10s %12s %12s %12s %8s %10s\n", "kind", "soap_calls", "wall_ms", "our_cpu_ms",
              "vcsim_cpu_ms", "ratio", "json_kB");
  auto kinds = Kinds();
  for (size_t i = 0; i < kinds.size(); ++i) {
    RunKind(*sim, kinds[i]);  // warm-up
    const double ours = testsupport::SelfCpuSeconds(),
                 theirs = testsupport::ProcessCpuSeconds(sim->pid());
    const auto start = Clock::now();
    size_t bytes = 0;
    for (int r = 0; r < rounds; ++r) bytes = RunKind(*sim, kinds[i]);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double ourMs = (testsupport::SelfCpuSeconds() - ours) * 1000 / rounds;
    const double simMs = (testsupport::ProcessCpuSeconds(sim->pid()) - theirs) * 1000 / rounds;
    std::printf("%-20s %10zu %12.1f %12.1f %12.1f %8.3f %10.1f\n", kinds[i].name, calls[i],
                wall / rounds, ourMs, simMs, simMs > 0 ? ourMs / simMs : 0.0, bytes / 1024.0);
  }

  // The peer: govc fetching the same VM properties in one process per run.
  const double children = testsupport::ChildrenCpuSeconds(),
               theirs = testsupport::ProcessCpuSeconds(sim->pid());
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    auto run = sim->Govc({"object.collect", "-json", "-type", "m", "/", "summary", "config",
                          "guest", "datastore", "snapshot", "layoutEx"});
    if (!run.ok() || !run->status.Success()) {
      std::fprintf(stderr, "govc failed\n");
      return 1;
    }
  }
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%-20s %10s %12.1f %12.1f %12.1f\n", "govc VM properties", "-", wall / rounds,
              (testsupport::ChildrenCpuSeconds() - children) * 1000 / rounds,
              (testsupport::ProcessCpuSeconds(sim->pid()) - theirs) * 1000 / rounds);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak RSS of this process: %.1f MB\n", u.ru_maxrss / 1024.0);
  return 0;
}
