// One cycle of every kind against a simulated vCenter of N hosts, as the
// plugin binary runs it: what a large vCenter costs the plugin and the
// vCenter.
//
// One data center of N standalone hosts with VMs each (the hosts'
// addresses 127.0.x.y, each with a front on port 443 for its health
// probe), every kind on the same interval so that they run together once,
// one interval after start, and real-time events on. The simulator traces
// its SOAP calls. Printed per N: logins and logouts of the cycle, SOAP
// calls, the most sessions the simulator held at once (logins minus
// logouts over time, sampled), the plugin's threads, descriptors and
// resident memory when idle before the cycle and at their peak during it,
// the plugin's and the simulator's CPU over the cycle, and the cycle's wall
// time (until every host has a record of every kind, polled once a second).
//
//   sudo build/bench/scale/scale_bench                      # N = 25 100
//   VMWP_SCALE_HOSTS="25 100 250" VMWP_SCALE_VMS=20 sudo build/bench/scale/scale_bench
//
// It measures; it asserts only what it needs to measure.

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "main/fleet_fixture.h"
#include "support/cpu_time.h"

namespace vmwp::main::e2e {
namespace {

constexpr auto kIntervalSeconds = std::chrono::seconds(120);

std::vector<int> HostCounts() {
  const char* v = std::getenv("VMWP_SCALE_HOSTS");
  std::istringstream in(v && *v ? v : "25 100");
  std::vector<int> out;
  for (int n; in >> n;) out.push_back(n);
  return out;
}

std::string VMsPerHost() {
  const char* v = std::getenv("VMWP_SCALE_VMS");
  return v && *v ? v : "20";
}

// 127.0.0.2 onwards, 250 to a /24.
std::vector<std::string> Addresses(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.push_back("127.0." + std::to_string(i / 250) + "." + std::to_string(2 + i % 250));
  }
  return out;
}

std::string Tail(const std::string& text) {
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

struct Sample {
  int threads = 0, fds = 0;
  double rss = 0;
  void Max(const Sample& s) {
    threads = std::max(threads, s.threads);
    fds = std::max(fds, s.fds);
    rss = std::max(rss, s.rss);
  }
};

Sample Take(pid_t pid) {
  ProcessLevel level = Measure(pid);
  Sample s;
  s.threads = level.threads;
  s.fds = level.fds;
  for (const auto& [peer, n] : level.connections) s.fds += n;
  s.rss = RssMB(pid);
  return s;
}

class ScaleBench : public VCenterFleetTest, public ::testing::WithParamInterface<int> {
 protected:
  ScaleBench() {
    host_addresses_ = Addresses(GetParam());
    inventory_flags_ = {"-cluster", "0",         "-standalone-host", std::to_string(GetParam()),
                        "-vm",      VMsPerHost()};
    trace_ = (dir_ / "trace.txt").string();
    simulator_flags_ = {"-trace", "-trace-file", trace_};
  }
  // Every kind (or VMWP_SCALE_KINDS) on `interval`, real-time events on,
  // and the plugin started.
  void Start(const std::string& interval) {
    std::map<std::string, std::string> intervals;
    for (const auto& k : Kinds()) intervals[k] = interval;
    StartAsInTheField(intervals);
  }
  // Whether every host's heartbeat has arrived, reading on in `arrived`.
  bool EveryHostBeat(Arrivals& arrived) {
    arrived.Update(dir_ / "records.jsonl");
    for (const auto& h : hosts_) {
      if (!arrived.Has("heartbeat", h.uuid)) return false;
    }
    return true;
  }

  // The kinds measured: VMWP_SCALE_KINDS (keys, space-separated), else
  // every periodic kind.
  static std::vector<std::string> Kinds() {
    const char* v = std::getenv("VMWP_SCALE_KINDS");
    if (!v || !*v) return AllKinds();
    std::istringstream in(v);
    std::vector<std::string> out;
    for (std::string k; in >> k;) out.push_back(k);
    return out;
  }

  std::string trace_;
};

TEST_P(ScaleBench, Cycle) {
  Start("120s");
  const auto started = Clock::now();
  Arrivals arrived;
  const auto beat = [&] { return EveryHostBeat(arrived); };
  ASSERT_TRUE(testsupport::Eventually(beat, kIntervalSeconds, std::chrono::milliseconds(500)))
      << "not every host beat before the cycle\n"
      << Tail(ReadAll(log_));
  const pid_t plugin = plugin_->pid(), sim = sim_->pid();
  const auto cycleStart = started + kIntervalSeconds - std::chrono::seconds(2);
  std::this_thread::sleep_until(cycleStart - std::chrono::seconds(3));
  Sample idle = Take(plugin);
  const double plugin0 = testsupport::ProcessCpuSeconds(plugin),
               sim0 = testsupport::ProcessCpuSeconds(sim);
  auto calls0 = testsupport::TracedSoapCalls(trace_);
  std::this_thread::sleep_until(cycleStart);

  Sample peak = idle;
  int sessions = calls0["Login"] - calls0["Logout"], peakSessions = sessions;
  const auto t0 = Clock::now();
  auto done = [&] {
    arrived.Update(dir_ / "records.jsonl");
    for (const auto& h : hosts_) {
      for (const auto& kind : Kinds()) {
        if (!arrived.Has(kind, h.uuid)) return false;
      }
    }
    return true;
  };
  bool complete = false;
  while (Clock::now() - t0 < kIntervalSeconds - std::chrono::seconds(5)) {
    peak.Max(Take(plugin));
    auto calls = testsupport::TracedSoapCalls(trace_);
    peakSessions = std::max(peakSessions, calls["Login"] - calls["Logout"]);
    if ((complete = done())) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double pluginCpu = testsupport::ProcessCpuSeconds(plugin) - plugin0,
               simCpu = testsupport::ProcessCpuSeconds(sim) - sim0;
  auto calls = testsupport::TracedSoapCalls(trace_);
  for (auto& [method, n] : calls) n -= calls0.count(method) ? calls0.at(method) : 0;
  EXPECT_TRUE(complete) << "the cycle did not complete within the interval";

  std::printf("\n%d hosts x %s VMs, %s\n", GetParam(), VMsPerHost().c_str(),
              complete ? "complete" : "INCOMPLETE");
  std::printf("  logins %d, logouts %d, SOAP calls %d\n", calls["Login"], calls["Logout"],
              testsupport::TotalCalls(calls));
  for (const auto& [method, n] : calls) {
    if (n > 0) std::printf("    %-36s %d\n", method.c_str(), n);
  }
  std::printf("  vCenter sessions: before the cycle %d, peak %d\n", sessions, peakSessions);
  std::printf("  plugin threads idle %d peak %d; descriptors idle %d peak %d\n", idle.threads,
              peak.threads, idle.fds, peak.fds);
  std::printf("  plugin RSS idle %.1f MB peak %.1f MB (sampled once a second)\n", idle.rss,
              peak.rss);
  std::printf("  CPU plugin %.2f s, simulator %.2f s, ratio %.3f\n", pluginCpu, simCpu,
              simCpu > 0 ? pluginCpu / simCpu : 0.0);
  std::printf("  cycle wall time %.1f s (polled once a second)\n", wall);
}

// Every kind on 4 s for a minute, once every host beat: how often the
// plugin logs in and out of the vCenter, and how many error lines it writes.
TEST_P(ScaleBench, LoginsPerMinuteAtFourSeconds) {
  Start("4s");
  Arrivals arrived;
  const auto beat = [&] { return EveryHostBeat(arrived); };
  ASSERT_TRUE(testsupport::Eventually(beat, kIntervalSeconds, std::chrono::milliseconds(500)))
      << Tail(ReadAll(log_));
  std::this_thread::sleep_for(std::chrono::seconds(10));
  auto calls0 = testsupport::TracedSoapCalls(trace_);
  const size_t errors0 = LogCount("ERROR");
  std::this_thread::sleep_for(std::chrono::seconds(60));
  auto calls = testsupport::TracedSoapCalls(trace_);
  for (auto& [method, n] : calls) n -= calls0.count(method) ? calls0.at(method) : 0;
  std::printf(
      "\n%d hosts, every kind at 4 s, one minute: logins %d, logouts %d, SOAP calls %d, "
      "ERROR lines %zu; logins before the minute, from the start: %d\n",
      GetParam(), calls["Login"], calls["Logout"], testsupport::TotalCalls(calls),
      LogCount("ERROR") - errors0, calls0["Login"]);
}

// SIGINT while every kind runs: how long until the process is gone.
TEST_P(ScaleBench, StopDuringARun) {
  Start("20s");
  const auto started = Clock::now();
  // The second run of every kind is under way a second after it began.
  std::this_thread::sleep_until(started + std::chrono::seconds(41));
  const auto t0 = Clock::now();
  ASSERT_FALSE(plugin_->Signal(SIGINT));
  auto exited = plugin_->Wait(std::chrono::seconds(60));
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  ASSERT_TRUE(exited.ok()) << exited.error().Text();
  std::printf(
      "\n%d hosts: stopped %.1f s after SIGINT during a run; \"context canceled\" "
      "lines %zu\n",
      GetParam(), took, LogCount("context canceled"));
  for (const std::string& line : testsupport::Lines(ReadAll(log_))) {
    if (line.find("context canceled") != std::string::npos) std::printf("    %s\n", line.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ScaleBench, ::testing::ValuesIn(HostCounts()),
                         [](const auto& info) { return std::to_string(info.param); });

// One ESXi host of VMWP_SCALE_ESX_VMS (2000) VMs with host inventory and
// relations every 5 s: the plugin's peak resident memory against the size
// of the messages it sends.
class InventoryMemory : public EsxFleetTest {
 protected:
  InventoryMemory() {
    const char* v = std::getenv("VMWP_SCALE_ESX_VMS");
    esx_flags_ = {"-vm", v && *v ? v : "2000"};
  }
};

TEST_F(InventoryMemory, PeakAgainstTheMessage) {
  WriteHosts({host_});
  WriteBroadcastConfig({{"hostsInventory", "5s"}, {"relations", "5s"}});
  json cfg = json::parse(ReadAll(dir_ / "cfg.json"));
  cfg.erase("logLevel");
  std::ofstream(dir_ / "cfg.json") << cfg.dump();
  StartCore();
  StartPlugin();
  const pid_t plugin = plugin_->pid();
  double connected = 0;
  ASSERT_TRUE(testsupport::Eventually(
      [&] {
        if (Count([&](const json& r) { return IsHeartbeat(r, host_.uuid); }) == 0) return false;
        connected = RssMB(plugin);
        return true;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(200)));
  // Four runs of each kind.
  std::this_thread::sleep_for(std::chrono::seconds(22));
  std::size_t inventory = 0, relations = 0;
  for (const json& r : Records()) {
    const std::string broker = Header(r, "Lumora-Plugin-Broker-Path");
    const std::size_t size = r.contains("body") ? r["body"].dump().size() : 0;
    if (broker == "/broker/hostsInventory") inventory = std::max(inventory, size);
    if (broker == "/broker/relations") relations = std::max(relations, size);
  }
  std::istringstream status(ReadAll("/proc/" + std::to_string(plugin) + "/status"));
  double peak = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024.0;
  }
  std::printf("\none ESXi host, %s VMs: inventory message %.2f MB, relations %.2f MB\n",
              esx_flags_[1].c_str(), inventory / 1048576.0, relations / 1048576.0);
  std::printf("  plugin RSS once connected %.1f MB, peak %.1f MB\n", connected, peak);
}

}  // namespace
}  // namespace vmwp::main::e2e
