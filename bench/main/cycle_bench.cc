// One cycle of the data kinds as the plugin binary runs them: a simulated
// vCenter with one data center and four hosts of VMS virtual machines each,
// the agent-core stand-in, and the plugin with every kind of the cycle on
// the same interval, so that they run together once, one interval after
// start.
//
// Two cycles are measured, each in a plugin of its own: the seven classic
// kinds (host info, vCenter info, services, performance, events, sensors,
// datastores) and the six collector kinds. For each, two runs: one against
// a tracing simulator for the SOAP calls, logins and logouts, and one
// against a simulator that does not trace (tracing costs it CPU) for the
// CPU time of the plugin and of the simulator serving it, both read from
// /proc over the cycle, and the plugin's peak resident memory. The
// collector cycle is followed by govc fetching the VMs' properties from the
// same simulator, as the peer figure.
//
//   sudo build/bench/main/main_cycle_bench        # needs 127.0.0.2-5:443
//   VMWP_BENCH_VMS=50 build/bench/main/main_cycle_bench --gtest_filter=*Classic*
//   VMWP_BENCH_PERF=/tmp/cycle.perf ...   # and a perf profile of each cycle
//
// It measures; it asserts only what it needs to measure (the set-up, and
// that the cycle completed).

#include <cstdio>
#include <cstdlib>

#include "main/fleet_fixture.h"
#include "support/cpu_time.h"

namespace vmwp::main::e2e {
namespace {

constexpr char kInterval[] = "60s";
constexpr auto kIntervalSeconds = std::chrono::seconds(60);

std::string VMsPerHost() {
  const char* v = std::getenv("VMWP_BENCH_VMS");
  return v && *v ? v : "200";
}

// Peak resident memory of a process, in MB.
double PeakMB(pid_t pid) {
  std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

class CycleBench : public VCenterFleetTest, public ::testing::WithParamInterface<bool> {
 protected:
  CycleBench() {
    host_addresses_ = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    inventory_flags_ = {"-cluster", "0", "-standalone-host", "4", "-vm", VMsPerHost()};
    trace_ = (dir_ / "trace.txt").string();
    if (GetParam()) simulator_flags_ = {"-trace", "-trace-file", trace_};
  }

  // Starts the plugin with `kinds` on the bench interval and the periods of
  // a production configuration otherwise.
  void Start(const std::vector<std::string>& kinds) {
    std::map<std::string, std::string> intervals;
    for (const auto& k : kinds) intervals[k] = kInterval;
    WriteHosts(hosts_);
    WriteBroadcastConfig(intervals);
    json cfg = json::parse(ReadAll(dir_ / "cfg.json"));
    for (const char* shortened : {"logLevel", "watchdog", "reconnectMaxInterval"}) {
      cfg.erase(shortened);
    }
    std::ofstream(dir_ / "cfg.json") << cfg.dump();
    StartCore();
    started_ = Clock::now();
    StartPlugin();
  }

  // Waits for every host's first heartbeat, then until shortly before the
  // cycle; then until `done`, polled once a second. Prints the figures.
  void Measure(const char* name, const std::function<bool()>& done) {
    ASSERT_TRUE(Eventually([&] {
      for (const auto& h : hosts_) {
        if (Count([&](const json& r) { return IsHeartbeat(r, h.uuid); }) == 0) return false;
      }
      return true;
    })) << ReadAll(log_);
    const pid_t plugin = plugin_->pid(), sim = sim_->pid();
    const auto registered = Clock::now();
    const double idleFrom = testsupport::ProcessCpuSeconds(plugin);
    const auto cycleStart = started_ + kIntervalSeconds - std::chrono::seconds(2);
    ASSERT_LT(registered, cycleStart) << "the fleet took longer than an interval to start";
    std::this_thread::sleep_until(cycleStart);
    const double idleCpu = testsupport::ProcessCpuSeconds(plugin) - idleFrom;
    const double idleSeconds = std::chrono::duration<double>(cycleStart - registered).count();

    // VMWP_BENCH_PERF=FILE: a perf profile of the plugin over the cycle, in
    // FILE.classic and FILE.collector.
    std::unique_ptr<Process> perf;
    if (const char* file = std::getenv("VMWP_BENCH_PERF"); file && *file) {
      ProcessSpec spec;
      spec.argv = {"perf",
                   "record",
                   "-q",
                   "-F",
                   "4000",
                   "--call-graph",
                   "dwarf,16384",
                   "-p",
                   std::to_string(plugin),
                   "-o",
                   std::string(file) + "." + name + (GetParam() ? ".traced" : "")};
      auto started = Process::Spawn(spec);
      if (started.ok()) perf = std::move(started).value();
    }
    const double plugin0 = testsupport::ProcessCpuSeconds(plugin),
                 sim0 = testsupport::ProcessCpuSeconds(sim);
    const auto calls0 = testsupport::TracedSoapCalls(trace_);
    const auto t0 = Clock::now();
    const bool complete =
        testsupport::Eventually(done, std::chrono::seconds(55), std::chrono::milliseconds(1000));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double pluginCpu = testsupport::ProcessCpuSeconds(plugin) - plugin0,
                 simCpu = testsupport::ProcessCpuSeconds(sim) - sim0;
    if (perf) {
      perf->Signal(SIGINT);
      (void)perf->Wait(std::chrono::seconds(60));
    }
    auto calls = testsupport::TracedSoapCalls(trace_);
    for (auto& [method, n] : calls) n -= calls0.count(method) ? calls0.at(method) : 0;
    EXPECT_TRUE(complete) << "the cycle did not complete within the interval\n" << ReadAll(log_);

    std::printf("\n%s cycle, 4 hosts x %s VMs, %s simulator\n", name, VMsPerHost().c_str(),
                GetParam() ? "tracing" : "untraced");
    if (GetParam()) {
      std::printf("  SOAP calls %d, logins %d, logouts %d\n", testsupport::TotalCalls(calls),
                  calls["Login"], calls["Logout"]);
      for (const auto& [method, n] : calls) {
        if (n > 0) std::printf("    %-36s %d\n", method.c_str(), n);
      }
    } else {
      std::printf("  wall %.1f s (polled once a second)\n", wall);
      std::printf("  plugin CPU %.3f s, simulator CPU %.3f s, ratio %.3f\n", pluginCpu, simCpu,
                  simCpu > 0 ? pluginCpu / simCpu : 0.0);
      std::printf("  plugin CPU while idle before the cycle: %.1f ms/s\n",
                  idleSeconds > 0 ? idleCpu * 1000 / idleSeconds : 0.0);
      std::printf("  plugin peak resident memory %.1f MB\n", PeakMB(plugin));
    }
  }

  // govc fetching every VM's properties, as the collector kinds read them.
  void Peer() {
    const double children = testsupport::ChildrenCpuSeconds(),
                 sim0 = testsupport::ProcessCpuSeconds(sim_->pid());
    auto run = sim_->Govc({"object.collect", "-json", "-type", "m", "/", "summary", "config",
                           "guest", "datastore", "snapshot", "layoutEx"});
    ASSERT_TRUE(run.ok() && run->status.Success());
    std::printf("  govc fetching the VMs' properties: CPU %.3f s, simulator CPU %.3f s\n",
                testsupport::ChildrenCpuSeconds() - children,
                testsupport::ProcessCpuSeconds(sim_->pid()) - sim0);
  }

  std::string trace_;
  Clock::time_point started_;
};

TEST_P(CycleBench, Classic) {
  Start({"hostsInfo", "vcenterInfo", "performance", "services", "events", "sensors", "datastores"});
  ASSERT_FALSE(HasFatalFailure());
  Measure("classic", [&] {
    for (const auto& h : hosts_) {
      if (HostInfoOf(h).empty() || VCenterInfoOf(h.uuid).empty()) return false;
      for (const auto& [kind, type] : kClassicKinds) {
        if (DataOf(kind, h.uuid).empty()) return false;
      }
    }
    return true;
  });
}

TEST_P(CycleBench, Collectors) {
  std::ofstream(UsePrivatePluginBinary())
      << CounterFile({{"cpu", "usage.average"}, {"mem", "usage.average"}});
  Start(kCollectorKinds);
  ASSERT_FALSE(HasFatalFailure());
  Measure("collector", [&] {
    for (const auto& kind : kCollectorKinds) {
      for (const auto& h : hosts_) {
        if (DataOf(kind, h.uuid).empty()) return false;
      }
    }
    return true;
  });
  if (!GetParam()) Peer();
}

INSTANTIATE_TEST_SUITE_P(Simulator, CycleBench, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Traced" : "Untraced"; });

}  // namespace
}  // namespace vmwp::main::e2e
