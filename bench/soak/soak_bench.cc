// The plugin binary left running for half an hour against a simulated
// vCenter, the way it runs in the field: whether anything it holds grows.
//
// One data center of 4 standalone hosts with 50 VMs each (the hosts'
// addresses 127.0.0.2-5, each with a front on port 443 for its health
// probe), every kind on an interval of 5 or 10 s, real-time events on. Each
// minute the host list is updated (written again and announced on the
// plugin's /vmware/hostsUpdate route, which rebuilds its hosts), and every
// 30 s one VM is powered off or on with govc (a real-time change and an
// event).
//
// Once a minute it samples the plugin's resident and anonymous memory,
// threads and descriptors (TCP connections and non-sockets apart), settled
// (the lowest over a few seconds, so a run in flight does not count) and at
// the sample's first moment; the simulator's sessions (its session list
// through govc: all, and the plugin's); the records that reached the agent
// core per kind in that minute; and the error lines the plugin logged in
// it, apart from those the scenario provokes. Printed as two tables, with
// the spread and growth of each level after the first five minutes against
// the target (memory within 2 MB, threads and descriptors within 2,
// sessions level, no error line).
//
//   sudo build/bench/soak/soak_bench                       # 30 minutes
//   VMWP_SOAK_MINUTES=120 sudo build/bench/soak/soak_bench
//
// VMWP_SOAK_KEEP=DIR keeps the plugin's log and the agent core's records
// there.
//
// It measures; it asserts only what it needs to measure.

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "main/fleet_fixture.h"

namespace vmwp::main::e2e {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

int Minutes() {
  const char* v = std::getenv("VMWP_SOAK_MINUTES");
  const int n = v && *v ? std::atoi(v) : 30;
  return n > 0 ? n : 30;
}

// The intervals: the busiest kinds every 5 s, the others every 10 s.
const std::map<std::string, std::string>& Intervals() {
  static const std::map<std::string, std::string> intervals = {
      {"hostsInfo", "5s"},
      {"vcenterInfo", "10s"},
      {"performance", "10s"},
      {"services", "5s"},
      {"events", "5s"},
      {"sensors", "10s"},
      {"datastores", "5s"},
      {"asset", "10s"},
      {"systemstate", "5s"},
      {"hostsInventory", "10s"},
      {"relations", "10s"},
      {"hostsPerformance", "5s"},
      {"genericperformancecounterinfo", "10s"}};
  return intervals;
}

// Columns of the records table: the kind as Arrivals names it, and its
// heading.
const std::vector<std::pair<std::string, std::string>>& RecordColumns() {
  static const std::vector<std::pair<std::string, std::string>> columns = {
      {"heartbeat", "beat"},
      {"hostsInfo", "hInfo"},
      {"vcenterInfo", "vcInfo"},
      {"performance", "perf"},
      {"services", "svc"},
      {"events", "evt"},
      {"sensors", "sens"},
      {"datastores", "ds"},
      {"asset", "asset"},
      {"systemstate", "state"},
      {"hostsInventory", "inv*"},
      {"relations", "rel*"},
      {"hostsPerformance", "hPerf"},
      {"genericperformancecounterinfo", "ctrs"}};
  return columns;
}

// Error lines the scenario provokes, by a part of their text and why.
struct Provocation {
  std::string text;
  std::string why;
};
const std::vector<Provocation>& ProvokedErrors() {
  static const std::vector<Provocation> provoked = {
      // A first start: the checksum file is written after the first records.
      {"checksum_cfg.json: no such file or directory", "first start: no checksum file yet"},
      // Standalone hosts of a vCenter: each inventory run logs one line per
      // host for the cluster it is not in.
      {"Error in getting cluster info", "standalone hosts: not in a cluster"}};
  return provoked;
}

// The plugin's error lines ("... file.cc:12: ERROR  message") in every
// uncompressed log file of `dir`, in file order.
std::vector<std::string> ErrorLines(const fs::path& dir) {
  static const std::regex kError(R"(:\d+: (ERROR|FATAL) )");
  std::vector<std::string> out;
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() != ".gz") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::istringstream in(ReadAll(f));
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, kError)) out.push_back(line);
    }
  }
  return out;
}

// The provocation a line is one of, or null.
const Provocation* ProvokedBy(const std::string& line) {
  for (const auto& p : ProvokedErrors()) {
    if (line.find(p.text) != std::string::npos) return &p;
  }
  return nullptr;
}

struct Row {
  int minute = 0;
  double rss = 0, anon = 0;  // settled: the lowest over a few seconds
  int threads = 0, fds = 0, tcp = 0;
  int files = 0;      // of fds, those that are not sockets
  double rssNow = 0;  // at the sample's first moment
  int threadsNow = 0, fdsNow = 0;
  int sessions = -1, pluginSessions = -1;
  std::size_t errors = 0;  // new unprovoked error lines in the minute
  std::map<std::string, std::size_t> records;
};

class SoakBench : public VCenterFleetTest {
 protected:
  SoakBench() {
    host_addresses_ = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    inventory_flags_ = {"-cluster", "0", "-standalone-host", "4", "-vm", "50"};
  }

  // The levels a run in flight does not inflate: the lowest over a few
  // seconds (SettledLevel), and the fewest sessions of three listings.
  Row Sample(int minute) {
    Row row;
    row.minute = minute;
    const pid_t pid = plugin_->pid();
    const ProcessLevel now = Measure(pid);
    row.threadsNow = now.threads;
    row.fdsNow = now.fds;
    for (const auto& [peer, n] : now.connections) row.fdsNow += n;
    row.rssNow = now.rss_mb;
    const ProcessLevel level = SettledLevel(pid);
    row.threads = level.threads;
    row.fds = level.fds;
    for (const auto& [peer, n] : level.connections) row.tcp += n;
    // The sockets among the rest are mostly the HTTP clients' transfer
    // handles, a wake-up pair each, kept idle up to a bound for reuse.
    for (const auto& line : testsupport::Lines(level.described)) {
      row.files += line.find("-> socket:[") == std::string::npos ? 1 : 0;
    }
    row.rss = level.rss_mb;
    row.anon = level.anon_mb;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) std::this_thread::sleep_for(seconds(2));
      const auto sessions = ListSessions();
      if (!sessions.listed) continue;
      if (row.sessions < 0 || sessions.plugin < row.pluginSessions) {
        row.sessions = sessions.all;
        row.pluginSessions = sessions.plugin;
      }
    }
    return row;
  }
};

// The spread (highest minus lowest) of a level over the rows from minute 5 on.
template <typename F>
double Spread(const std::vector<Row>& rows, F value) {
  double lo = 0, hi = 0;
  bool any = false;
  for (const auto& r : rows) {
    if (r.minute < 5) continue;
    const double v = value(r);
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
  return hi - lo;
}

// The mean of the last five rows minus the mean of minutes 5 to 9: a level
// that climbs shows here, one that only wanders does not.
template <typename F>
double Growth(const std::vector<Row>& rows, F value) {
  double early = 0, late = 0;
  int nEarly = 0, nLate = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].minute >= 5 && rows[i].minute <= 9) early += value(rows[i]), ++nEarly;
    if (rows.size() >= 5 && i >= rows.size() - 5) late += value(rows[i]), ++nLate;
  }
  return nEarly > 0 && nLate > 0 ? late / nLate - early / nEarly : 0;
}

TEST_F(SoakBench, HalfAnHour) {
  const int total = Minutes();
  StartAsInTheField(Intervals());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(testsupport::Eventually(
      [&] {
        for (const auto& h : hosts_) {
          if (GoodHeartbeats(h.uuid) == 0) return false;
        }
        return true;
      },
      seconds(120), std::chrono::milliseconds(500)))
      << "not every host beat\n"
      << ReadAll(log_);
  auto vms = sim_->Govc({"find", "/", "-type", "m"});
  ASSERT_TRUE(vms.ok() && vms->status.Success());
  const std::string vm = testsupport::Lines(vms->out).at(0);

  std::vector<Row> rows;
  Arrivals arrived;
  std::map<std::string, std::size_t> before;
  std::size_t errorsBefore = 0;
  std::map<std::string, std::size_t> provoked;  // by why
  int powerFailures = 0, updateFailures = 0;
  bool off = false;
  auto sample = [&](int minute) {
    Row row = Sample(minute);
    arrived.Update(dir_ / "records.jsonl");
    for (const auto& [kind, n] : arrived.records) {
      row.records[kind] = n - (before.count(kind) ? before.at(kind) : 0);
    }
    before = arrived.records;
    std::size_t unprovoked = 0;
    provoked.clear();
    for (const auto& line : ErrorLines(log_.parent_path())) {
      const Provocation* by = ProvokedBy(line);
      by ? ++provoked[by->why] : ++unprovoked;
    }
    // A log rotated into a compressed file takes its lines out of the count
    // (about 2 MB of log in half an hour, rotated at 20 MB).
    row.errors = unprovoked >= errorsBefore ? unprovoked - errorsBefore : 0;
    errorsBefore = unprovoked;
    rows.push_back(row);
    std::printf(
        "minute %d: settled RSS %.1f MB (anonymous %.1f), threads %d, fds %d + %d tcp; at "
        "first RSS %.1f MB, threads %d, fds %d; sessions %d (plugin %d), errors %zu\n",
        row.minute, row.rss, row.anon, row.threads, row.fds, row.tcp, row.rssNow, row.threadsNow,
        row.fdsNow, row.sessions, row.pluginSessions, row.errors);
    std::fflush(stdout);
  };
  auto power = [&] {
    auto r = sim_->Govc({"vm.power", off ? "-on" : "-off", vm});
    if (r.ok() && r->status.Success()) {
      off = !off;
    } else {
      ++powerFailures;
    }
  };

  // Each minute: the sample on the minute, a power change at 15 s, the
  // host-list update at 30 s, a power change at 45 s.
  const auto t0 = Clock::now();
  sample(0);
  for (int m = 0; m < total; ++m) {
    const auto start = t0 + minutes(m);
    std::this_thread::sleep_until(start + seconds(15));
    power();
    std::this_thread::sleep_until(start + seconds(30));
    WriteHosts(hosts_);
    if (!SendHostsUpdate()) ++updateFailures;
    std::this_thread::sleep_until(start + seconds(45));
    power();
    std::this_thread::sleep_until(start + minutes(1));
    sample(m + 1);
  }

  std::printf(
      "\nSoak: %d hosts x 50 VMs, %d minutes; %d power changes failed, %d host-list "
      "updates failed\n\n",
      static_cast<int>(hosts_.size()), total, powerFailures, updateFailures);
  std::printf(
      "Settled levels (the lowest over 6 s), the same at the sample's first moment, the "
      "simulator's sessions (fewest of three listings) and the minute's new error lines:\n\n");
  std::printf(
      "| minute | RSS MB | anonymous MB | threads | fds (not sockets) | tcp | at first: RSS MB / "
      "threads / fds+tcp | sessions (plugin) | errors |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& r : rows) {
    std::printf("| %d | %.1f | %.1f | %d | %d (%d) | %d | %.1f / %d / %d | %d (%d) | %zu |\n",
                r.minute, r.rss, r.anon, r.threads, r.fds, r.files, r.tcp, r.rssNow, r.threadsNow,
                r.fdsNow, r.sessions, r.pluginSessions, r.errors);
  }
  std::printf(
      "\nRecords that reached the agent core in each minute (* includes real-time "
      "changes):\n\n| minute |");
  for (const auto& [kind, heading] : RecordColumns()) std::printf(" %s |", heading.c_str());
  std::printf(" other |\n|---|");
  for (std::size_t i = 0; i <= RecordColumns().size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& r : rows) {
    if (r.minute == 0) continue;
    std::printf("| %d |", r.minute);
    std::size_t other = 0;
    for (const auto& [kind, n] : r.records) {
      const bool listed = std::any_of(RecordColumns().begin(), RecordColumns().end(),
                                      [&](const auto& c) { return c.first == kind; });
      if (!listed) other += n;
    }
    for (const auto& [kind, heading] : RecordColumns()) {
      auto it = r.records.find(kind);
      std::printf(" %zu |", it == r.records.end() ? 0 : it->second);
    }
    std::printf(" %zu |\n", other);
  }
  std::printf("\nOther records in all: ");
  for (const auto& [kind, n] : arrived.records) {
    if (std::none_of(RecordColumns().begin(), RecordColumns().end(),
                     [&](const auto& c) { return c.first == kind; })) {
      std::printf("%s %zu; ", kind.c_str(), n);
    }
  }

  const double rss = Spread(rows, [](const Row& r) { return r.rss; });
  const double threads = Spread(rows, [](const Row& r) { return r.threads; });
  const double fds = Spread(rows, [](const Row& r) { return r.fds + r.tcp; });
  const double plain = Spread(rows, [](const Row& r) { return r.fds; });
  const double files = Spread(rows, [](const Row& r) { return r.files; });
  const double sessions = Spread(rows, [](const Row& r) { return r.pluginSessions; });
  std::size_t errors = 0;
  for (const auto& r : rows) errors += r.errors;
  auto verdict = [](bool held) { return held ? "held" : "NOT HELD"; };
  std::printf(
      "\n\nFrom minute 5 on (spread = highest minus lowest sample; growth = mean of the "
      "last five samples minus mean of minutes 5 to 9):\n");
  std::printf("  RSS spread %.1f MB (target 2): %s; growth %+.1f MB\n", rss, verdict(rss <= 2.0),
              Growth(rows, [](const Row& r) { return r.rss; }));
  std::printf("  anonymous memory growth %+.1f MB, threads %+.1f, descriptors %+.1f\n",
              Growth(rows, [](const Row& r) { return r.anon; }),
              Growth(rows, [](const Row& r) { return r.threads; }),
              Growth(rows, [](const Row& r) { return r.fds + r.tcp; }));
  std::printf("  threads spread %.0f (target 2): %s\n", threads, verdict(threads <= 2));
  std::printf(
      "  descriptors spread %.0f, %.0f without TCP connections, %.0f of those not sockets "
      "(target 2): %s\n",
      fds, plain, files, verdict(fds <= 2));
  std::printf("  plugin sessions spread %.0f (target level): %s\n", sessions,
              verdict(sessions == 0));
  std::printf("  unprovoked error lines %zu (target 0): %s\n", errors, verdict(errors == 0));
  for (const auto& [why, n] : provoked)
    std::printf("  provoked error lines, %s: %zu\n", why.c_str(), n);
  if (errors > 0) {
    std::printf("  the first of them:\n");
    int shown = 0;
    for (const auto& line : ErrorLines(log_.parent_path())) {
      if (ProvokedBy(line)) continue;
      std::printf("    %s\n", line.c_str());
      if (++shown == 10) break;
    }
  }
  // The plugin's log and what reached the agent core, for a closer look.
  if (const char* keep = std::getenv("VMWP_SOAK_KEEP"); keep && *keep) {
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::copy(log_.parent_path(), fs::path(keep) / "logs",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    fs::copy_file(dir_ / "records.jsonl", fs::path(keep) / "records.jsonl",
                  fs::copy_options::overwrite_existing, ec);
    std::printf("\nlogs and records kept in %s%s\n", keep, ec ? (": " + ec.message()).c_str() : "");
  }
  EXPECT_EQ(powerFailures, 0);
  EXPECT_EQ(updateFailures, 0);
}

}  // namespace
}  // namespace vmwp::main::e2e
