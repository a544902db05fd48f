// EntitiesMetrics of the thirteen host counters over the four hosts of the
// simulator's default vCenter: the SOAP calls one collection makes (read
// from the simulator's own request trace) and the CPU time it takes here,
// next to govc sampling the same counters of the same hosts.
//
//   vmware_metrics_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/vcsim.h"
#include "vmware/metrics.h"

namespace vmwp::vmware {
namespace {

struct Fixture {
  std::unique_ptr<testsupport::Vcsim> sim;
  std::string trace;
  std::shared_ptr<vim::Session> session;
  std::vector<vim::types::HostSystem> hosts;
};

Fixture* Setup() {
  static Fixture* f = [] {
    auto* fx = new Fixture();
    fx->trace = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                "/vmware_metrics_bench.trace";
    testsupport::VcsimOptions options;
    options.flags = {"-trace", "-trace-file", fx->trace};
    auto sim = testsupport::Vcsim::Start(options);
    if (!sim.ok()) {
      std::fprintf(stderr, "%s\n", sim.error().Text().c_str());
      std::exit(1);
    }
    fx->sim = std::move(sim).value();
    auto s = vim::Session::Connect(runtime::Context::Background(), fx->sim->url(),
                                   vim::TlsSettings{false, fx->sim->ca_file()});
    if (!s.ok()) std::exit(1);
    fx->session = *s;
    auto hosts = metrics().HostSystems(runtime::Context::Background(), **s, {}, {"name"});
    if (!hosts.ok() || hosts->size() != 4) std::exit(1);
    fx->hosts = *hosts;
    return fx;
  }();
  return f;
}

void BM_EntitiesMetrics(benchmark::State& state) {
  Fixture* f = Setup();
  metrics m;
  size_t before = testsupport::TotalCalls(testsupport::TracedSoapCalls(f->trace));
  for (auto _ : state) {
    auto r = m.EntitiesMetrics(runtime::Context::Background(), *f->session, f->hosts);
    if (!r.ok() || r->size() != 4) state.SkipWithError("EntitiesMetrics failed");
    benchmark::DoNotOptimize(r);
  }
  state.counters["soap_calls"] = benchmark::Counter(
      static_cast<double>(testsupport::TotalCalls(testsupport::TracedSoapCalls(f->trace)) -
                          before) /
      static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EntitiesMetrics)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The peer: govc asking for the same counters of the same hosts, one
// process per collection (its CPU time is not in this process's).
void BM_GovcMetricSample(benchmark::State& state) {
  Fixture* f = Setup();
  std::vector<std::string> args = {"metric.sample",
                                   "-n",
                                   "1",
                                   "/DC0/host/DC0_H0/DC0_H0",
                                   "/DC0/host/DC0_C0/DC0_C0_H0",
                                   "/DC0/host/DC0_C0/DC0_C0_H1",
                                   "/DC0/host/DC0_C0/DC0_C0_H2"};
  for (const std::string& c : listPerformanceMetrics()) args.push_back(c);
  size_t before = testsupport::TotalCalls(testsupport::TracedSoapCalls(f->trace));
  for (auto _ : state) {
    auto run = f->sim->Govc(args);
    if (!run.ok() || !run->status.Success()) state.SkipWithError("govc failed");
  }
  state.counters["soap_calls"] = benchmark::Counter(
      static_cast<double>(testsupport::TotalCalls(testsupport::TracedSoapCalls(f->trace)) -
                          before) /
      static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GovcMetricSample)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vmwp::vmware
