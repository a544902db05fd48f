// Three cycles of every kind against a simulated vCenter of N hosts, as the
// plugin binary runs them: what a large vCenter costs the plugin and the
// vCenter.
//
// One data center of N standalone hosts with VMs each (the hosts'
// addresses 127.0.x.y, each with a front on port 443 for its health
// probe), every kind on the same interval so that they run together, one
// interval after start and once an interval after that, and real-time
// events on. The simulator traces its SOAP calls into a pipe this process
// reads (counted, not kept). The plugin runs under
// `strace -f --seccomp-bpf -e trace=connect`, which stops it at connect(2)
// alone: the connections it opens to the vCenter, to the hosts' fronts and
// to the agent core are counted from that log.
//
// Printed per N and per cycle: records per kind (hosts covered, records
// per host), logins and logouts, SOAP calls, event collectors created,
// destroyed and held, the simulator's sessions (govc session.ls at idle,
// and the most at once from the logins and logouts), connections, the
// plugin's threads, descriptors and resident memory at idle and at their
// peak, the plugin's and the simulator's CPU (from /proc) over the cycle
// and the cycle's wall time (until every host has a record of every kind,
// polled once a second), and the plugin's CPU per minute while idle
// between cycles.
//
//   sudo bench/scale/run.sh HOSTS VMS          # one size, in namespaces of its own
//   VMWP_SCALE_HOSTS="25 100" VMWP_SCALE_VMS=20 sudo build/bench/scale/scale_bench
//
// VMWP_SCALE_INTERVAL (120) is every kind's interval in seconds,
// VMWP_SCALE_CYCLES (3) the cycles measured, VMWP_SCALE_STRACE=0 runs the
// plugin without strace (no connection counts), VMWP_SCALE_TRACE=0 runs the
// simulator untraced (no SOAP counts, logins or collectors; the
// simulator's CPU without the cost of writing its trace).
//
// The Beside test (VMWP_SCALE_BESIDE_PERIODS, 10) runs every kind at 60 s
// and prints the first cycle and then each 60 s period: for measuring
// beside another collector on the same inventory in the same window
// (bench/scale/beside.sh).
//
// It measures; it asserts only what it needs to measure.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "main/fleet_fixture.h"
#include "support/cpu_time.h"

namespace vmwp::main::e2e {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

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

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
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
  s.rss = level.rss_mb;
  return s;
}

using Calls = std::map<std::string, int>;

Calls Minus(Calls a, const Calls& b) {
  for (auto& [method, n] : a) n -= b.count(method) ? b.at(method) : 0;
  return a;
}

// The simulator's trace, read from a pipe as it is written: SOAP requests
// by method. Only the start of each line is looked at (a request's body is
// on its "Request: " line, or on the next one after an XML declaration);
// responses are skipped as they stream by.
class TraceCounter {
 public:
  explicit TraceCounter(const fs::path& fifo) {
    ::mkfifo(fifo.c_str(), 0600);
    // Read and write: opening never blocks, and the pipe stays open while
    // the simulator restarts or has not opened it yet.
    fd_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) reader_ = std::thread([this] { Run(); });
  }
  ~TraceCounter() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  Calls Snapshot() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  void Run() {
    std::vector<char> buf(1 << 20);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n <= 0) continue;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buf[i];
        if (c == '\n') {
          EndLine();
        } else if (head_.size() < 4096) {
          head_.push_back(c);
        }
      }
    }
  }
  void EndLine() {
    const bool starts = head_.rfind("Request: ", 0) == 0;
    const auto body = (starts || request_) ? head_.find("Body><") : std::string::npos;
    if (body == std::string::npos) {
      request_ = starts;
    } else {
      const auto from = body + 6;
      auto end = from;
      while (end < head_.size() && std::isalpha(static_cast<unsigned char>(head_[end]))) ++end;
      if (end > from) {
        std::lock_guard<std::mutex> lock(mu_);
        ++calls_[head_.substr(from, end - from)];
      }
      request_ = false;
    }
    head_.clear();
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::string head_;
  bool request_ = false;
  mutable std::mutex mu_;
  Calls calls_;
  std::thread reader_;  // last: started once the rest is in place
};

// connect(2) calls of the plugin, from strace's log (-ttt timestamps), by
// where they went.
struct Connects {
  struct Call {
    double t;
    char to;  // 'v' the vCenter, 'h' a host's front, 'c' the agent core, 'o' other
  };
  std::streamoff offset = 0;
  std::vector<Call> calls;
  std::string vcenter_ip, vcenter_port, core_socket;

  void Update(const fs::path& file) {
    std::ifstream in(file);
    in.seekg(offset);
    for (std::string line; std::getline(in, line) && !in.eof();) {
      offset = in.tellg();
      const auto at = line.find(" connect(");
      if (at == std::string::npos) continue;  // "<... connect resumed>" and the rest
      std::istringstream head(line.substr(0, at));
      std::string pid;
      double t = 0;
      head >> pid >> t;
      char to = 'o';
      if (line.find("AF_UNIX") != std::string::npos) {
        to = line.find(core_socket) != std::string::npos ? 'c' : 'o';
      } else if (line.find("AF_INET") != std::string::npos) {
        const bool port443 = line.find("htons(443)") != std::string::npos;
        if (line.find("htons(" + vcenter_port + ")") != std::string::npos &&
            line.find("\"" + vcenter_ip + "\"") != std::string::npos) {
          to = 'v';
        } else if (port443) {
          to = 'h';
        }
      }
      calls.push_back({t, to});
    }
  }
  int Count(char to, double from, double until) const {
    int n = 0;
    for (const auto& c : calls) n += c.to == to && c.t >= from && c.t < until ? 1 : 0;
    return n;
  }
};

class ScaleBench : public VCenterFleetTest, public ::testing::WithParamInterface<int> {
 protected:
  ScaleBench() {
    host_addresses_ = Addresses(GetParam());
    // A probe every few seconds per host: two threads per front serve it,
    // and thousands of fronts stay within the process's thread and mapping
    // limits.
    front_threads_ = 2;
    inventory_flags_ = {"-cluster", "0",         "-standalone-host", std::to_string(GetParam()),
                        "-vm",      VMsPerHost()};
    if (traced_) {
      trace_ = std::make_unique<TraceCounter>(dir_ / "trace.fifo");
      simulator_flags_ = {"-trace", "-trace-file", (dir_ / "trace.fifo").string()};
    }
    if (straced_) {
      launcher_ = {"strace",        "-f",   "--seccomp-bpf",
                   "-qq",           "-ttt", "-e",
                   "trace=connect", "-o",   (dir_ / "connects.txt").string()};
    }
  }
  void TearDown() override {
    // strace, started with a command and a log file, blocks the signals that
    // would end it: the plugin itself is told to stop, and strace follows.
    if (straced_ && plugin_pid_ > 0) ::kill(plugin_pid_, SIGINT);
    VCenterFleetTest::TearDown();
    trace_.reset();
  }

  // Every kind (or VMWP_SCALE_KINDS) on `interval`, real-time events on,
  // and the plugin started.
  void Start(const std::string& interval) {
    std::map<std::string, std::string> intervals;
    for (const auto& k : Kinds()) intervals[k] = interval;
    StartAsInTheField(intervals);
    plugin_pid_ = plugin_ ? plugin_->pid() : -1;
    if (straced_ && plugin_) plugin_pid_ = TracedChild(plugin_->pid());
    connects_.vcenter_ip = sim_->host_port().substr(0, sim_->host_port().rfind(':'));
    connects_.vcenter_port = std::to_string(sim_->port());
    connects_.core_socket = (dir_ / "out.sock").string();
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
  // The process strace started, once it runs the plugin.
  static pid_t TracedChild(pid_t strace) {
    for (int i = 0; i < 200; ++i) {
      std::ifstream children("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) +
                             "/children");
      pid_t child = 0;
      if (children >> child && child > 0) {
        const std::string comm = ReadAll("/proc/" + std::to_string(child) + "/comm");
        if (comm.rfind("strace", 0) != 0) return child;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  // Whether every host's heartbeat has arrived, reading on in `arrived`.
  bool EveryHostBeat(Arrivals& arrived) {
    arrived.Update(dir_ / "records.jsonl");
    for (const auto& h : hosts_) {
      if (!arrived.Has("heartbeat", h.uuid)) return false;
    }
    return true;
  }
  Calls TraceCalls() const { return trace_ ? trace_->Snapshot() : Calls{}; }
  // The plugin's sessions on the simulator; -1 when govc could not list
  // them. Each listing is a login and logout of govc's own.
  int Sessions() {
    ++govc_calls_;
    const SimulatorSessions s = ListSessions();
    return s.listed ? s.plugin : -1;
  }
  std::string MaxCollectors() {
    ++govc_calls_;
    auto got = sim_->Govc({"object.collect", "-s", "EventManager:EventManager", "maxCollector"});
    if (!got.ok() || !got->status.Success() || testsupport::Lines(got->out).empty()) return "?";
    return testsupport::Lines(got->out)[0];
  }
  void UpdateConnects() {
    if (straced_) connects_.Update(dir_ / "connects.txt");
  }

  const bool traced_ = EnvInt("VMWP_SCALE_TRACE", 1) != 0;
  const bool straced_ = EnvInt("VMWP_SCALE_STRACE", 1) != 0;
  std::unique_ptr<TraceCounter> trace_;
  pid_t plugin_pid_ = -1;
  Connects connects_;
  int govc_calls_ = 0;
};

// Records that reached the agent core, per (kind, host), read on as they
// arrive.
struct RecordCounts {
  std::streamoff offset = 0;
  std::map<std::string, std::map<std::string, int>> by_kind;  // kind -> host -> records

  void Update(const fs::path& file) {
    Arrivals::ReadOn(file, offset, [&](const std::string& kind, const std::string& host) {
      ++by_kind[kind][host];
    });
  }
};

struct CycleFigures {
  bool complete = false;
  double wall = 0, plugin_cpu = 0, sim_cpu = 0;
  Sample idle, peak;
  int sessions_idle = -1, sessions_after = -1, peak_logged_in = 0;
  Calls calls;  // over the whole period, govc's own logins taken off
  int collectors_held = 0;
  int tcp_vcenter = 0, tcp_hosts = 0, unix_core = 0;                  // in the cycle
  int tcp_vcenter_period = 0, tcp_hosts_period = 0, unix_period = 0;  // start to next start
  double idle_cpu_per_minute = -1, idle_seconds = 0;
  RecordCounts records;
};

TEST_P(ScaleBench, Cycles) {
  const int interval = EnvInt("VMWP_SCALE_INTERVAL", 120);
  const int cycles = EnvInt("VMWP_SCALE_CYCLES", 3);
  const auto I = std::chrono::seconds(interval);
  Start(std::to_string(interval) + "s");
  const auto started = Clock::now();
  Arrivals arrived;
  const auto beat = [&] { return EveryHostBeat(arrived); };
  ASSERT_TRUE(testsupport::Eventually(beat, I, std::chrono::milliseconds(500)))
      << "not every host beat before the cycle\n"
      << Tail(ReadAll(log_));
  const double beat_at = std::chrono::duration<double>(Clock::now() - started).count();
  const pid_t plugin = plugin_pid_, sim = sim_->pid();
  ASSERT_GT(plugin, 0);
  const std::string max_collectors = MaxCollectors();
  // The first idle window: from every host's first heartbeat to the cycle.
  double idle_from_cpu = testsupport::ProcessCpuSeconds(plugin);
  auto idle_from = Clock::now();

  std::vector<CycleFigures> figures(cycles);
  RecordCounts records;
  records.Update(dir_ / "records.jsonl");
  // Records per (kind, host) before the first cycle: cycle k of a kind is
  // done for a host once it has k records more. Each kind's next run starts
  // an interval after its previous one ended, so at a large size the kinds'
  // cycles drift apart; counting runs, not clock windows, still tells them.
  RecordCounts base;
  auto count = [](const RecordCounts& r, const std::string& kind, const std::string& host) {
    auto k = r.by_kind.find(kind);
    if (k == r.by_kind.end()) return 0;
    auto h = k->second.find(host);
    return h == k->second.end() ? 0 : h->second;
  };
  // Per kind: (kind, host) pairs that have had their k-th run, of how many.
  auto progress = [&](int k) {
    records.Update(dir_ / "records.jsonl");
    std::map<std::string, std::pair<int, int>> out;
    for (const auto& kind : Kinds()) {
      std::vector<std::string> keys;
      if (kind == "vcenterInfo") {
        for (const auto& [key, _] : records.by_kind[kind]) keys.push_back(key);
      } else {
        for (const auto& h : hosts_) keys.push_back(h.uuid);
      }
      auto& [done, of] = out[kind];
      of = std::max<int>(1, keys.size());
      for (const auto& key : keys) {
        done += count(records, kind, key) - count(base, kind, key) >= k ? 1 : 0;
      }
    }
    return out;
  };
  std::vector<RecordCounts> at_start(cycles);
  std::vector<double> t_start(cycles + 1);
  // When each kind's run of the next cycle starts: an interval after its
  // last run ended (the first: an interval after start).
  std::map<std::string, Clock::time_point> expected;
  for (const auto& kind : Kinds()) expected[kind] = started + I;
  for (int k = 0; k < cycles; ++k) {
    CycleFigures& f = figures[k];
    auto cycleStart = Clock::time_point::max();
    for (const auto& [_, at] : expected) cycleStart = std::min(cycleStart, at);
    cycleStart = std::max(cycleStart - std::chrono::seconds(2), Clock::now());
    if (cycleStart - Clock::now() > std::chrono::seconds(8)) {
      std::this_thread::sleep_until(cycleStart - std::chrono::seconds(8));
      f.sessions_idle = Sessions();
    }
    std::this_thread::sleep_until(cycleStart - std::chrono::seconds(3));
    f.idle = Take(plugin);
    const double idle_cpu = testsupport::ProcessCpuSeconds(plugin) - idle_from_cpu;
    f.idle_seconds = std::chrono::duration<double>(Clock::now() - idle_from).count();
    f.idle_cpu_per_minute = f.idle_seconds > 10 ? idle_cpu / f.idle_seconds * 60 : -1;
    std::this_thread::sleep_until(cycleStart);
    records.Update(dir_ / "records.jsonl");
    if (k == 0) base = records;
    at_start[k] = records;
    const double plugin0 = testsupport::ProcessCpuSeconds(plugin),
                 sim0 = testsupport::ProcessCpuSeconds(sim);
    const Calls calls0 = TraceCalls();
    const int govc0 = govc_calls_;
    const double t0 = Now();
    t_start[k] = t0;
    const auto c0 = Clock::now();

    f.peak = f.idle;
    f.peak_logged_in = calls0.count("Login") ? calls0.at("Login") - calls0.at("Logout") : 0;
    // Until every kind has run for every host, or each kind that has not
    // has delivered nothing more for 30 s since it was due (a kind that
    // fails for some hosts), or three intervals.
    const auto quiet = std::chrono::seconds(30);
    std::map<std::string, int> done;
    std::map<std::string, Clock::time_point> last_of;
    auto last = c0;
    double plugin_last = plugin0, sim_last = sim0, t_last = t0;
    while (Clock::now() - c0 < 3 * I) {
      f.peak.Max(Take(plugin));
      auto calls = TraceCalls();
      if (calls.count("Login")) {
        f.peak_logged_in =
            std::max(f.peak_logged_in, calls["Login"] - calls["Logout"] - (govc_calls_ - govc0));
      }
      const auto now = Clock::now();
      bool moved = false, finished = true;
      f.complete = true;
      for (const auto& [kind, got] : progress(k + 1)) {
        if (got.first > done[kind]) {
          done[kind] = got.first;
          last_of[kind] = now;
          moved = true;
        }
        if (got.first < got.second) {
          f.complete = false;
          const auto since = std::max(expected[kind], last_of.count(kind) ? last_of[kind] : c0);
          if (now - since < quiet) finished = false;
        }
      }
      if (moved) {
        last = now;
        plugin_last = testsupport::ProcessCpuSeconds(plugin);
        sim_last = testsupport::ProcessCpuSeconds(sim);
        t_last = Now();
      }
      if (finished) break;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (const auto& kind : Kinds()) {
      expected[kind] = (last_of.count(kind) ? last_of[kind] : c0) + I;
    }
    // Wall time and CPU until the last run of the cycle was seen to end.
    f.wall = std::chrono::duration<double>(last - c0).count();
    f.plugin_cpu = plugin_last - plugin0;
    f.sim_cpu = sim_last - sim0;
    const double t1 = t_last;
    // The rest of the period is idle.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    f.sessions_after = Sessions();
    idle_from = Clock::now();
    idle_from_cpu = testsupport::ProcessCpuSeconds(plugin);
    const Calls calls = TraceCalls();
    f.calls = Minus(calls, calls0);
    const int govc = govc_calls_ - govc0;
    f.calls["Login"] -= govc;
    f.calls["Logout"] -= govc;
    f.collectors_held =
        (calls.count("CreateCollectorForEvents") ? calls.at("CreateCollectorForEvents") : 0) -
        (calls.count("DestroyCollector") ? calls.at("DestroyCollector") : 0);
    UpdateConnects();
    f.tcp_vcenter = connects_.Count('v', t0, t1);
    f.tcp_hosts = connects_.Count('h', t0, t1);
    f.unix_core = connects_.Count('c', t0, t1);
    // As it goes, for a run cut short; the table follows at the end.
    std::printf(
        "cycle %d %s: wall %.1f s, CPU plugin %.2f s simulator %.2f s, idle %.2f s/min, "
        "threads %d/%d, fds %d/%d, RSS %.1f/%.1f MB, logins %d, TCP vCenter %d, Unix %d\n",
        k + 1, f.complete ? "complete" : "INCOMPLETE", f.wall, f.plugin_cpu, f.sim_cpu,
        f.idle_cpu_per_minute, f.idle.threads, f.peak.threads, f.idle.fds, f.peak.fds, f.idle.rss,
        f.peak.rss, f.calls.count("Login") ? f.calls.at("Login") : 0, f.tcp_vcenter, f.unix_core);
    std::fflush(stdout);
  }
  // The last period: as long as the one before it, at least an interval.
  {
    double length = interval;
    if (cycles > 1) length = std::max(length, t_start[cycles - 1] - t_start[cycles - 2]);
    const double left = t_start[cycles - 1] + length - 10 - Now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
  records.Update(dir_ / "records.jsonl");
  t_start[cycles] = Now();
  UpdateConnects();
  // Records and connections of each period: from a cycle's start to the next one's.
  for (int k = 0; k < cycles; ++k) {
    CycleFigures& f = figures[k];
    const RecordCounts& from = at_start[k];
    const RecordCounts& until = k + 1 < cycles ? at_start[k + 1] : records;
    for (const auto& [kind, hosts] : until.by_kind) {
      for (const auto& [host, n] : hosts) {
        const int was = count(from, kind, host);
        if (n > was) f.records.by_kind[kind][host] = n - was;
      }
    }
    f.tcp_vcenter_period = connects_.Count('v', t_start[k], t_start[k + 1]);
    f.tcp_hosts_period = connects_.Count('h', t_start[k], t_start[k + 1]);
    f.unix_period = connects_.Count('c', t_start[k], t_start[k + 1]);
  }

  std::printf(
      "\n%d hosts x %s VMs, every kind at %d s, %d cycles; every host beat %.0f s after "
      "start; the vCenter's maxCollector %s\n",
      GetParam(), VMsPerHost().c_str(), interval, cycles, beat_at, max_collectors.c_str());
  auto row = [&](const char* name, const std::function<std::string(const CycleFigures&)>& cell) {
    std::printf("  %-56s", name);
    for (const auto& f : figures) std::printf(" | %-22s", cell(f).c_str());
    std::printf("\n");
  };
  auto fmt = [](const char* format, auto... args) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, args...);
    return std::string(buf);
  };
  row("cycle", [&](const CycleFigures& f) {
    return std::to_string(&f - figures.data() + 1) + (f.complete ? "" : " INCOMPLETE");
  });
  std::set<std::string> kinds;
  for (const auto& f : figures) {
    for (const auto& [kind, _] : f.records.by_kind) kinds.insert(kind);
  }
  for (const auto& kind : Kinds()) kinds.insert(kind);
  for (const auto& kind : kinds) {
    const std::string label = "records " + kind + " (hosts; per host)";
    row(label.c_str(), [&](const CycleFigures& f) {
      auto it = f.records.by_kind.find(kind);
      if (it == f.records.by_kind.end()) return std::string("0");
      int lo = 1 << 30, hi = 0, total = 0;
      for (const auto& [_, n] : it->second) {
        lo = std::min(lo, n);
        hi = std::max(hi, n);
        total += n;
      }
      return fmt("%zu; %d-%d (%d)", it->second.size(), lo, hi, total);
    });
  }
  if (traced_) {
    row("logins / logouts (period)", [&](const CycleFigures& f) {
      return fmt("%d / %d", f.calls.count("Login") ? f.calls.at("Login") : 0,
                 f.calls.count("Logout") ? f.calls.at("Logout") : 0);
    });
    row("SOAP calls (period)",
        [&](const CycleFigures& f) { return std::to_string(testsupport::TotalCalls(f.calls)); });
    for (const char* m : {"RetrievePropertiesEx", "ContinueRetrievePropertiesEx",
                          "WaitForUpdatesEx", "QueryPerf", "CreateCollectorForEvents",
                          "DestroyCollector", "ReadNextEvents", "CreateContainerView"}) {
      row(fmt("  %s", m).c_str(), [&](const CycleFigures& f) {
        return std::to_string(f.calls.count(m) ? f.calls.at(m) : 0);
      });
    }
    row("event collectors held (created - destroyed)",
        [&](const CycleFigures& f) { return std::to_string(f.collectors_held); });
    row("sessions logged in, most at once (traced)",
        [&](const CycleFigures& f) { return std::to_string(f.peak_logged_in); });
  }
  row("plugin sessions (session.ls) idle / after",
      [&](const CycleFigures& f) { return fmt("%d / %d", f.sessions_idle, f.sessions_after); });
  row("threads idle / peak",
      [&](const CycleFigures& f) { return fmt("%d / %d", f.idle.threads, f.peak.threads); });
  row("descriptors idle / peak",
      [&](const CycleFigures& f) { return fmt("%d / %d", f.idle.fds, f.peak.fds); });
  row("RSS MB idle / peak",
      [&](const CycleFigures& f) { return fmt("%.1f / %.1f", f.idle.rss, f.peak.rss); });
  row("idle plugin CPU s per minute (window s)", [&](const CycleFigures& f) {
    return fmt("%.2f (%.0f)", f.idle_cpu_per_minute, f.idle_seconds);
  });
  row("cycle CPU plugin / simulator s (ratio)", [&](const CycleFigures& f) {
    return fmt("%.2f / %.2f (%.3f)", f.plugin_cpu, f.sim_cpu,
               f.sim_cpu > 0 ? f.plugin_cpu / f.sim_cpu : 0.0);
  });
  row("cycle wall s", [&](const CycleFigures& f) { return fmt("%.1f", f.wall); });
  if (straced_) {
    row("TCP to vCenter cycle / period",
        [&](const CycleFigures& f) { return fmt("%d / %d", f.tcp_vcenter, f.tcp_vcenter_period); });
    row("TCP to hosts' fronts cycle / period",
        [&](const CycleFigures& f) { return fmt("%d / %d", f.tcp_hosts, f.tcp_hosts_period); });
    row("Unix to agent core cycle / period",
        [&](const CycleFigures& f) { return fmt("%d / %d", f.unix_core, f.unix_period); });
  }
  for (const auto& f : figures) EXPECT_TRUE(f.complete) << "a cycle did not complete";
}

// Every kind at 60 s, the first cycle and then VMWP_SCALE_BESIDE_PERIODS
// (10) periods of 60 s, each from 2 s before a cycle: the plugin's and the
// simulator's CPU, and the connections of each.
TEST_P(ScaleBench, Beside) {
  const int periods = EnvInt("VMWP_SCALE_BESIDE_PERIODS", 10);
  Start("60s");
  const auto started = Clock::now();
  Arrivals arrived;
  const auto beat = [&] { return EveryHostBeat(arrived); };
  ASSERT_TRUE(
      testsupport::Eventually(beat, std::chrono::seconds(58), std::chrono::milliseconds(500)))
      << Tail(ReadAll(log_));
  const pid_t plugin = plugin_pid_, sim = sim_->pid();
  std::printf(
      "\n%d hosts x %s VMs, every kind at 60 s: per 60 s period from 2 s before a "
      "cycle\n  %-8s | %-8s | %-12s | %-12s | %-6s | %-10s | %-10s | %-8s\n",
      GetParam(), VMsPerHost().c_str(), "period", "start", "plugin CPU", "sim CPU", "ratio",
      "TCP vCenter", "TCP hosts", "Unix core");
  for (int k = 0; k <= periods; ++k) {
    const auto from = started + std::chrono::seconds(60 * (k + 1) - 2);
    std::this_thread::sleep_until(from);
    const double p0 = testsupport::ProcessCpuSeconds(plugin),
                 s0 = testsupport::ProcessCpuSeconds(sim), t0 = Now();
    std::this_thread::sleep_until(from + std::chrono::seconds(60));
    const double p = testsupport::ProcessCpuSeconds(plugin) - p0,
                 s = testsupport::ProcessCpuSeconds(sim) - s0, t1 = Now();
    UpdateConnects();
    const std::time_t at = static_cast<std::time_t>(t0);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", std::gmtime(&at));
    std::printf("  %-8s | %-8s | %-12.2f | %-12.2f | %-6.2f | %-11d | %-10d | %-8d\n",
                k == 0 ? "first" : std::to_string(k).c_str(), clock, p, s, s > 0 ? p / s : 0.0,
                connects_.Count('v', t0, t1), connects_.Count('h', t0, t1),
                connects_.Count('c', t0, t1));
    std::fflush(stdout);
  }
}

// Every kind on 4 s for a minute, once every host beat: how often the
// plugin logs in and out of the vCenter, and how many error lines it writes.
TEST_P(ScaleBench, LoginsPerMinuteAtFourSeconds) {
  if (!traced_) GTEST_SKIP() << "counts logins from the simulator's trace";
  Start("4s");
  Arrivals arrived;
  const auto beat = [&] { return EveryHostBeat(arrived); };
  ASSERT_TRUE(
      testsupport::Eventually(beat, std::chrono::seconds(120), std::chrono::milliseconds(500)))
      << Tail(ReadAll(log_));
  std::this_thread::sleep_for(std::chrono::seconds(10));
  auto calls0 = TraceCalls();
  const size_t errors0 = LogCount("ERROR");
  std::this_thread::sleep_for(std::chrono::seconds(60));
  auto calls = Minus(TraceCalls(), calls0);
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
  ASSERT_EQ(::kill(plugin_pid_, SIGINT), 0);
  auto exited = plugin_->Wait(std::chrono::seconds(60));
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  ASSERT_TRUE(exited.ok()) << exited.error().Text();
  plugin_pid_ = -1;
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
