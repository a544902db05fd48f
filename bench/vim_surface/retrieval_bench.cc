// Reading the datastores and virtual machines of one host, as the host and
// guest inventories do (six properties per VM, two per datastore), against
// the simulator with 500 VMs on a direct host: once object by object inside
// a list view, as the collectors' algorithm reads literally, and once
// batched, one RetrievePropertiesEx per list.
//
// Reports the SOAP calls per read (counted from the simulator's own trace of
// the requests it received) and this process's CPU time (client side:
// request building, TLS, parsing and decoding). Run:
//   build/bench/vim_surface/vim_surface_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/vcsim.h"
#include "vim/inventory/list_view.h"
#include "vim/inventory/retrieve.h"
#include "vim/property_collector.h"
#include "vim/session.h"
#include "vim/types/datastore.h"
#include "vim/types/host.h"
#include "vim/types/vm.h"
#include "vim/view.h"

namespace vmwp::vim {
namespace {

constexpr int kVms = 500;

const std::vector<std::string>& VmPaths() {
  static const std::vector<std::string> paths = {"summary",   "config",   "guest",
                                                 "datastore", "snapshot", "layoutEx"};
  return paths;
}

const std::vector<std::string>& DatastorePaths() {
  static const std::vector<std::string> paths = {"summary", "info"};
  return paths;
}

struct Fixture {
  std::unique_ptr<testsupport::Vcsim> sim;
  std::shared_ptr<Session> session;
  std::string trace;
  std::vector<ManagedObjectReference> vms;
  std::vector<ManagedObjectReference> datastores;
};

// One simulator for the whole run; a failed start is reported by every
// benchmark instead of aborting.
Fixture* Shared(std::string* error) {
  static Fixture* fixture = [&]() -> Fixture* {
    auto f = std::make_unique<Fixture>();
    f->trace = "/tmp/vmwp-surface-bench-trace-" + std::to_string(::getpid());
    static std::string trace_path = f->trace;  // tens of megabytes: not left behind
    std::atexit([] { std::remove(trace_path.c_str()); });
    testsupport::VcsimOptions options;
    options.esx = true;
    options.flags = {"-vm", std::to_string(kVms), "-trace", "-trace-file", f->trace};
    auto sim = testsupport::Vcsim::Start(std::move(options));
    if (!sim.ok()) {
      *error = sim.error().Text();
      return nullptr;
    }
    f->sim = std::move(sim).value();
    auto ctx = runtime::Context::Background();
    auto session = Session::Connect(ctx, f->sim->url(), TlsSettings{false, f->sim->ca_file()});
    if (!session.ok()) {
      *error = session.error().Text();
      return nullptr;
    }
    f->session = *session;
    auto view = CreateContainerView(ctx, *f->session, f->session->content().rootFolder,
                                    {"HostSystem"}, true);
    if (!view.ok()) {
      *error = view.error().Text();
      return nullptr;
    }
    auto hosts = RetrieveFromView(ctx, *f->session, *view, "HostSystem", {"vm", "datastore"});
    if (!hosts.ok() || hosts->objects.size() != 1) {
      *error = hosts.ok() ? "expected one host" : hosts.error().Text();
      return nullptr;
    }
    auto host = inventory::DecodeContent<types::HostSystem>(hosts->objects.front());
    if (!host.ok() || !host->vm || !host->datastore) {
      *error = "host without vm or datastore";
      return nullptr;
    }
    f->vms = *host->vm;
    f->datastores = *host->datastore;
    return f.release();
  }();
  return fixture;
}

template <class T>
runtime::Error ObjectByObject(const Session& session,
                              const std::vector<ManagedObjectReference>& refs,
                              const std::vector<std::string>& paths, std::vector<T>* out) {
  auto ctx = runtime::Context::Background();
  return inventory::WithListView(ctx, session, refs, [&](const ManagedObjectReference&) {
    for (const ManagedObjectReference& ref : refs) {
      auto one = inventory::RetrieveObject<T>(ctx, session, ref, paths);
      if (!one.ok()) return one.error();
      out->push_back(std::move(one).value());
    }
    return runtime::Error();
  });
}

template <class T>
runtime::Error Batched(const Session& session, const std::vector<ManagedObjectReference>& refs,
                       const std::string& type, const std::vector<std::string>& paths,
                       std::vector<T>* out) {
  auto ctx = runtime::Context::Background();
  return inventory::WithListView(ctx, session, refs, [&](const ManagedObjectReference&) {
    auto all = inventory::RetrieveObjects<T>(ctx, session, refs, type, paths);
    if (!all.ok()) return all.error();
    *out = std::move(all).value();
    return runtime::Error();
  });
}

void Run(benchmark::State& state, bool batched) {
  std::string error;
  Fixture* f = Shared(&error);
  if (f == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int64_t before = testsupport::TotalCalls(testsupport::TracedSoapCalls(f->trace));
  size_t objects = 0;
  for (auto _ : state) {
    std::vector<types::Datastore> datastores;
    std::vector<types::VirtualMachine> vms;
    runtime::Error err =
        batched ? Batched(*f->session, f->datastores, "Datastore", DatastorePaths(), &datastores)
                : ObjectByObject(*f->session, f->datastores, DatastorePaths(), &datastores);
    if (!err) {
      err = batched ? Batched(*f->session, f->vms, "VirtualMachine", VmPaths(), &vms)
                    : ObjectByObject(*f->session, f->vms, VmPaths(), &vms);
    }
    if (err) {
      state.SkipWithError(err.Text().c_str());
      return;
    }
    objects = datastores.size() + vms.size();
    benchmark::DoNotOptimize(vms.data());
  }
  const int64_t calls = testsupport::TotalCalls(testsupport::TracedSoapCalls(f->trace)) - before;
  state.counters["soap_calls"] =
      benchmark::Counter(static_cast<double>(calls) / static_cast<double>(state.iterations()));
  state.counters["objects"] = static_cast<double>(objects);
}

void BM_ObjectByObject(benchmark::State& state) {
  Run(state, false);
}
void BM_Batched(benchmark::State& state) {
  Run(state, true);
}

// CPU time of this process, not wall time: the simulator's own work is not
// ours to count, and the machines are shared.
BENCHMARK(BM_ObjectByObject)->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Batched)->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vmwp::vim
