// Stopping the plugin binary at random moments: while the kinds run, while
// the vCenter hangs, during a reconnection pass against it, in the middle of
// a power action, and on a start that fails. Every stop must end the process within
// a few seconds, with the status the case calls for and no sanitizer report.
//
// Each test makes VMWP_STOP_ROUNDS stops (default 5) of one plugin process
// after another against one simulator; VMWP_STOP_SEED repeats a run's random
// moments. Every round prints one "stop round" line, so that a longer local
// run (VMWP_STOP_ROUNDS=25) doubles as the measurement of stop times.
#include <signal.h>
#include <stdlib.h>

#include <random>
#include <regex>
#include <thread>

#include "main/fleet_fixture.h"

namespace vmwp::main {
namespace {

using namespace e2e;  // NOLINT: the fixtures and their helpers
using nlohmann::json;
namespace fs = std::filesystem;

// From the signal to the reaped process; the plugin itself has five seconds.
constexpr std::chrono::seconds kStopLimit{6};
// How long a round waits for an exit before it kills the plugin: long enough
// to measure a plugin that misses the limit by far.
constexpr std::chrono::seconds kWaitLimit{60};

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// What a sanitizer writes when it finds something; each one also changes the
// exit status, but a failed start exits 1 either way.
bool HasSanitizerReport(const std::string& err) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "WARNING: ThreadSanitizer", "runtime error:"}) {
    if (err.find(mark) != std::string::npos) return true;
  }
  return false;
}

class StopTest : public VCenterFleetTest {
 protected:
  StopTest() {
    // Power actions take a while on the simulator too, so that a stop can
    // meet one under way.
    simulator_flags_ = {"-method-delay",
                        "PowerOffVM_Task:1500,PowerOnVM_Task:1500,ShutdownGuest:1500"};
  }

  void SetUp() override {
    // What reaches the agent core depends on the random moments of the
    // stops: these scenarios keep no golden records.
    ::unsetenv("VMWP_GOLDEN_DIR");
    VCenterFleetTest::SetUp();
    if (HasFatalFailure()) return;
    const char* seeded = std::getenv("VMWP_STOP_SEED");
    seed_ = seeded != nullptr && *seeded != '\0' ? std::strtoul(seeded, nullptr, 10)
                                                 : std::random_device{}();
    random_.seed(seed_);
    std::cout << "VMWP_STOP_SEED=" << seed_ << "\n";
    rounds_ = std::max(1, EnvInt("VMWP_STOP_ROUNDS", 5));
    // Every kind often, real-time events on, and a power-action route.
    std::map<std::string, std::string> intervals;
    for (const auto& kind : AllKinds()) intervals[kind] = "1s";
    std::ofstream(UsePrivatePluginBinary())
        << CounterFile({{"cpu", "usage.average"}, {"mem", "usage.average"}});
    WriteBroadcastConfig(intervals);
    json cfg = json::parse(ReadAll(dir_ / "cfg.json"));
    cfg["enableRealTimeEvent"] = true;
    cfg["pluginPath"]["action"] = "/od/action";
    std::ofstream(dir_ / "cfg.json") << cfg.dump();
    WriteHosts(hosts_);
    StartCore();
  }

  void TearDown() override {
    if (sim_ && sim_->pid() > 0) (void)sim_->Signal(SIGCONT);
    for (auto& f : fronts_) {
      f->SetStalled(false);
      f->SetProbeUp(true);
    }
    VCenterFleetTest::TearDown();
  }

  double Uniform(double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(random_);
  }
  void SleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

  // A fresh plugin with a log of its own for the round.
  void StartRound(int round) {
    log_ = dir_ / "logs" / ("round-" + std::to_string(round) + ".log");
    StartPlugin();
  }

  // Whether the log holds `text` after its first `from` bytes.
  bool LogHas(const std::string& text, std::size_t from = 0) const {
    const std::string log = ReadAll(log_);
    return log.size() > from && log.find(text, from) != std::string::npos;
  }
  bool WaitForLog(const std::string& text, std::size_t from = 0,
                  std::chrono::seconds limit = std::chrono::seconds(60)) {
    testsupport::Eventually([&] { return LogHas(text, from) || !plugin_alive(); }, limit,
                            std::chrono::milliseconds(20));
    return LogHas(text, from);
  }
  bool plugin_alive() const { return plugin_ && ::kill(plugin_->pid(), 0) == 0; }

  struct Ended {
    testsupport::ExitStatus status;
    double seconds = 0;  // from `from` to the exit
    bool waited = true;  // false: killed after kWaitLimit
  };
  // Waits for the plugin's exit; kills it after kWaitLimit.
  Ended WaitForExit(Clock::time_point from) {
    Ended out;
    auto status = plugin_->Wait(kWaitLimit);
    out.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    if (status.ok()) {
      out.status = *status;
    } else {
      out.waited = false;
      out.status = plugin_->Kill();
    }
    return out;
  }

  // Sends SIGINT or SIGTERM, chosen at random; returns when it was sent.
  Clock::time_point SignalAtRandom(int* sig) {
    *sig = Uniform(0, 1) < 0.5 ? SIGINT : SIGTERM;
    const auto sent = Clock::now();
    EXPECT_FALSE(plugin_->Signal(*sig));
    return sent;
  }

  // Checks and reports one round: its exit status, its stop time, a
  // sanitizer report and the plugin's own account of the stop: a stop
  // (`stopped`) must have gone through it, and every task must have ended
  // by itself (the plugin names those it had to leave behind).
  void Judge(const char* scenario, int round, int sig, const Ended& ended, int expected,
             bool stopped = true) {
    const std::string err = plugin_->Stderr();
    const bool report = HasSanitizerReport(err);
    const std::string log = ReadAll(log_);
    const bool leftOver = log.find("still running after the stop") != std::string::npos;
    std::cout << "stop round " << scenario << " " << round << ": "
              << (sig == SIGINT    ? "SIGINT"
                  : sig == SIGTERM ? "SIGTERM"
                                   : "none")
              << " " << ended.seconds << " s, " << (ended.waited ? "" : "killed, ")
              << ended.status.ToString() << (report ? ", sanitizer report" : "")
              << (leftOver ? ", tasks left over:" : "") << "\n";
    std::string named;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("task started at") != std::string::npos) {
        named += "  " + line.substr(line.find("task started at")) + "\n";
      }
    }
    std::cout << named;
    EXPECT_FALSE(leftOver) << scenario << " round " << round << "\n" << named;
    EXPECT_FALSE(report) << scenario << " round " << round << "\n" << err;
    EXPECT_TRUE(ended.waited && ended.status.exited && ended.status.code == expected)
        << scenario << " round " << round << ": " << ended.status.ToString() << "\n"
        << err << "\n"
        << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    EXPECT_LE(ended.seconds, std::chrono::duration<double>(kStopLimit).count())
        << scenario << " round " << round << "\n"
        << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    if (stopped) {
      EXPECT_NE(log.find("Stopping vmware plugin..."), std::string::npos)
          << scenario << " round " << round;
    }
    plugin_.reset();
  }

  // The first VM and the listed host it runs on, as the power-action route
  // names them.
  struct Machine {
    std::string path;
    std::string instance;
    const HostEntry* host = nullptr;
  };
  Machine FirstMachine() const {
    Machine m;
    auto first = [](const runtime::Result<testsupport::RunResult>& r) {
      return r.ok() && r->status.Success() ? r->out.substr(0, r->out.find('\n')) : std::string();
    };
    m.path = first(sim_->Govc({"find", "/", "-type", "m"}));
    m.instance = first(sim_->Govc({"object.collect", "-s", m.path, "config.instanceUuid"}));
    const std::string host = first(sim_->Govc({"object.collect", "-s", m.path, "runtime.host"}));
    const std::string uuid =
        first(sim_->Govc({"object.collect", "-s", host, "hardware.systemInfo.uuid"}));
    for (const HostEntry& h : hosts_) {
      if (h.uuid == uuid) m.host = &h;
    }
    return m;
  }
  std::string PowerState(const Machine& m) const {
    auto s = sim_->Govc({"object.collect", "-s", m.path, "runtime.powerState"});
    return s.ok() ? s->out.substr(0, s->out.find('\n')) : std::string();
  }

  void StopDuringAHang(const char* scenario, bool probesFail);

  unsigned long seed_ = 0;
  std::mt19937 random_;
  int rounds_ = 5;
};

// Stops at a random moment while every kind runs every second and the
// real-time listener follows the vCenter, or (every fourth stop or so)
// while the plugin is still starting.
TEST_F(StopTest, WhileTheKindsRun) {
  for (int round = 0; round < rounds_; ++round) {
    StartRound(round);
    ASSERT_FALSE(HasFatalFailure());
    if (Uniform(0, 1) < 0.25) {
      // From the log's first line (the plugin takes signals from then on).
      ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(log_); },
                                          std::chrono::seconds(20), std::chrono::milliseconds(1)));
      SleepSeconds(Uniform(0, 0.3));
    } else {
      ASSERT_TRUE(WaitForLog("Number of hosts initialized: 3")) << ReadAll(log_);
      SleepSeconds(Uniform(0, 4));
    }
    int sig = 0;
    const auto sent = SignalAtRandom(&sig);
    Judge("runs", round, sig, WaitForExit(sent), 0);
    if (HasFatalFailure()) return;
  }
}

// Stops while the vCenter hangs (its process is stopped) for a while. With
// `probesFail` the hosts' probes fail too, so the heartbeats fail and the
// stop comes during a reconnection pass that rebuilds the hosts against the
// vCenter that does not answer; without, the kinds' and listeners' calls
// hang.
void StopTest::StopDuringAHang(const char* scenario, bool probesFail) {
  for (int round = 0; round < rounds_; ++round) {
    StartRound(round);
    ASSERT_FALSE(HasFatalFailure());
    // The start-up hands the listener a trigger of its own, and the pass
    // it starts ends with the first good check: the hang comes after it,
    // and only a trigger that follows the hang counts.
    ASSERT_TRUE(WaitForLog("exit from reconnecting hosts")) << ReadAll(log_);
    SleepSeconds(Uniform(0, 1));
    const std::size_t before = ReadAll(log_).size();
    ASSERT_FALSE(sim_->Signal(SIGSTOP));
    if (probesFail) {
      SetProbes(false);
      ASSERT_TRUE(WaitForLog("Trigger to start reconnecting hosts", before)) << ReadAll(log_);
    }
    SleepSeconds(Uniform(probesFail ? 0 : 1, 4));
    int sig = 0;
    const auto sent = SignalAtRandom(&sig);
    const Ended ended = WaitForExit(sent);
    ASSERT_FALSE(sim_->Signal(SIGCONT));
    SetProbes(true);
    Judge(scenario, round, sig, ended, 0);
    if (HasFatalFailure()) return;
  }
}

TEST_F(StopTest, DuringAReconnectionPass) {
  StopDuringAHang("reconnection", true);
}

TEST_F(StopTest, WhileTheVCenterHangs) {
  StopDuringAHang("hung-vcenter", false);
}

// Stops while a power action (a power-off, a guest shutdown or a power-on,
// each delayed by the simulator) is under way or about to be.
TEST_F(StopTest, DuringAPowerAction) {
  const Machine vm = FirstMachine();
  ASSERT_FALSE(vm.instance.empty());
  ASSERT_NE(vm.host, nullptr);
  for (int round = 0; round < rounds_; ++round) {
    StartRound(round);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForLog("Number of hosts initialized: 3")) << ReadAll(log_);
    const std::string action = PowerState(vm) == "poweredOn"
                                   ? (Uniform(0, 1) < 0.5 ? "STOP-VM" : "SHUTDOWN-VM")
                                   : "START-VM";
    const std::string body = json{
        {"uuid", vm.host->uuid},
        {"ipAddress", vm.host->address},
        {"actionType", action},
        {"instanceId", vm.instance},
        {"guestName", vm.path}}.dump();
    // The request's answer does not matter: the stop may cut it short.
    std::thread request([&] { (void)RunSend(dir_ / "in.sock", "/od/action", body); });
    SleepSeconds(Uniform(0, 2.5));
    int sig = 0;
    const auto sent = SignalAtRandom(&sig);
    const Ended ended = WaitForExit(sent);
    request.join();
    Judge(action.c_str(), round, sig, ended, 0);
    if (HasFatalFailure()) return;
  }
}

// A start that fails after the hosts are set up (the request channel's path
// is taken by a file that is not a socket) ends with status 1 soon after its
// failure, also when a signal comes in the middle of it; a signal that comes
// before the failure may stop the start first, which then ends as a stop.
TEST_F(StopTest, AFailedStart) {
  std::ofstream(dir_ / "in.sock") << "not a socket";
  for (int round = 0; round < rounds_; ++round) {
    StartRound(round);
    ASSERT_FALSE(HasFatalFailure());
    int sig = 0;
    Clock::time_point from;
    if (Uniform(0, 1) < 0.5) {
      // From the log's first line (the plugin takes signals from then on);
      // the start takes a fraction of a second.
      EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(log_); },
                                          std::chrono::seconds(20), std::chrono::milliseconds(1)));
      SleepSeconds(Uniform(0, 0.2));
      from = SignalAtRandom(&sig);
    } else {
      EXPECT_TRUE(WaitForLog("Failed to start plugin")) << ReadAll(log_);
      from = Clock::now();
    }
    const Ended ended = WaitForExit(from);
    const std::string log = ReadAll(log_);
    const bool failed = log.find("Failed to start plugin") != std::string::npos;
    if (failed) {
      EXPECT_NE(log.find("exists and is not a socket"), std::string::npos) << log;
    }
    Judge("failed-start", round, sig, ended, failed ? 1 : 0, !failed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vmwp::main
