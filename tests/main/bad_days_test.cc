// A vCenter's bad days, end to end: its sessions are removed or lost in a
// restart, the host list carries a wrong password for minutes, the vCenter
// is gone for twenty seconds. Three managed hosts, every periodic kind at
// 4 s and real-time events on, with the plugin's own defaults otherwise
// (10 s heartbeats, info log). What the vCenter sees of the plugin is read
// from the simulator's SOAP trace: its logins, and the logins it refused.
#include <regex>

#include "main/fleet_fixture.h"

namespace vmwp::main {
namespace {

using namespace e2e;  // NOLINT: the fixtures and their helpers
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kKindInterval = 4s;
// The plugin's default heartbeat period.
constexpr auto kPingInterval = 10s;

// One run summary line of a kind.
struct RunLine {
  std::string kind;
  int hosts = 0;
  int failed = 0;
};

std::vector<RunLine> RunLines(const std::string& log) {
  static const std::regex line(R"(kind (\S+): (\d+) hosts, \d+ sent, \d+ unchanged, \d+ )"
                               R"(refused, (\d+) failed in)");
  std::vector<RunLine> out;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    out.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
  }
  return out;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class BadDayTest : public VCenterFleetTest {
 protected:
  BadDayTest() {
    trace_ = dir_ / "vcsim.trace";
    simulator_flags_ = {"-trace", "-trace-file", trace_.string()};
  }

  static std::map<std::string, std::string> EveryKindAt4s() {
    std::map<std::string, std::string> intervals;
    for (const std::string& kind : AllKinds()) intervals[kind] = "4s";
    return intervals;
  }

  // The log from `offset` on.
  std::string LogFrom(std::size_t offset) const {
    const std::string log = ReadAll(log_);
    return offset < log.size() ? log.substr(offset) : std::string();
  }
  // Its last lines, for a failure's message.
  std::string LogTail(std::size_t offset) const {
    const std::string log = LogFrom(offset);
    constexpr std::size_t kShown = 6000;
    return log.size() <= kShown ? log : "...\n" + log.substr(log.size() - kShown);
  }
  std::size_t LogSize() const { return ReadAll(log_).size(); }

  // The kinds whose runs since `offset` include one that failed no host of
  // the three.
  std::set<std::string> KindsWithAGoodRun(std::size_t offset) const {
    std::set<std::string> good;
    for (const RunLine& r : RunLines(LogFrom(offset))) {
      if (r.failed == 0 && r.hosts >= static_cast<int>(hosts_.size())) good.insert(r.kind);
    }
    return good;
  }

  // Waits until every kind has had a good run since `offset`, or `bound`
  // passed since `from`; the kinds that did not.
  std::set<std::string> KindsNotBackWithin(std::size_t offset, Clock::time_point from,
                                           std::chrono::nanoseconds bound) const {
    std::set<std::string> missing;
    testsupport::Eventually(
        [&] {
          const std::set<std::string> good = KindsWithAGoodRun(offset);
          missing.clear();
          for (const std::string& kind : AllKinds()) {
            if (good.count(kind) == 0) missing.insert(kind);
          }
          return missing.empty();
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max<std::chrono::nanoseconds>(from + bound - Clock::now(), 0ns)),
        200ms);
    return missing;
  }

  // Every host's good heartbeats so far, and when they were counted.
  struct Beats {
    std::vector<std::size_t> counts;
    Clock::time_point at;
  };
  Beats BeatsNow() const {
    Beats b{{}, Clock::now()};
    for (const HostEntry& h : hosts_) b.counts.push_back(GoodHeartbeats(h.uuid));
    return b;
  }
  // Every host heartbeats again within `bound` of `since`.
  bool HeartbeatsSince(const Beats& since, std::chrono::nanoseconds bound) const {
    return testsupport::Eventually(
        [&] {
          for (std::size_t i = 0; i < hosts_.size(); ++i) {
            if (GoodHeartbeats(hosts_[i].uuid) <= since.counts[i]) return false;
          }
          return true;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max<std::chrono::nanoseconds>(since.at + bound - Clock::now(), 0ns)),
        200ms);
  }

  // The simulator's trace, kept over its restarts (each restart makes the
  // file anew).
  std::string Trace() const { return earlierTraces_ + ReadAll(trace_); }
  void RestartSimulator() {
    earlierTraces_ += ReadAll(trace_);
    ASSERT_FALSE(sim_->Restart());
  }
  // Login requests and refused logins in the trace so far.
  int LoginRequests() const {
    const std::string trace = Trace();
    int n = 0;
    for (const std::string& line : testsupport::Lines(trace)) {
      n += line.find("Body><Login") != std::string::npos ? 1 : 0;
    }
    return n;
  }
  int RefusedLogins() const { return static_cast<int>(Occurrences(Trace(), "\"InvalidLogin\"")); }

  // The plugin's sessions on the simulator, the most over a few seconds:
  // runs open and close theirs, so one reading is chance.
  int SessionLevel() const {
    int most = 0;
    for (int i = 0; i < 5; ++i) {
      most = std::max(most, PluginSessions());
      std::this_thread::sleep_for(1s);
    }
    return most;
  }

  // Removes every session of the plugin from the simulator, as an idle
  // time-out or an administrator does; how many there were.
  int RemovePluginSessions() const {
    auto listed = sim_->Govc({"session.ls"});
    EXPECT_TRUE(listed.ok() && listed->status.Success());
    if (!listed.ok()) return 0;
    int removed = 0;
    const auto lines = testsupport::Lines(listed->out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].find("vmwp-vim/") == std::string::npos) continue;
      const std::string key = lines[i].substr(0, lines[i].find_first_of(" \t"));
      auto rm = sim_->Govc({"session.rm", key});
      EXPECT_TRUE(rm.ok() && rm->status.Success()) << key;
      ++removed;
    }
    return removed;
  }

  fs::path trace_;
  std::string earlierTraces_;
};

enum class Loss { kSessionsRemoved, kRestart };

class SessionLossTest : public BadDayTest, public ::testing::WithParamInterface<Loss> {
 protected:
  // Loses the plugin's sessions the way the parameter says.
  void LoseSessions() {
    if (GetParam() == Loss::kSessionsRemoved) {
      EXPECT_GT(RemovePluginSessions(), 0);
    } else {
      RestartSimulator();
    }
  }
};

// Every kind and heartbeat is back within one interval of a session loss,
// and the plugin's sessions on the server go back to their level. The
// sessions are kept between runs: the kinds do not log in for every run.
TEST_P(SessionLossTest, EveryKindAndHeartbeatRecoverWithinOneInterval) {
  StartAsInTheField(EveryKindAt4s());
  ASSERT_FALSE(HasFatalFailure());
  std::size_t offset = LogSize();
  EXPECT_TRUE(KindsNotBackWithin(offset, Clock::now(), 60s).empty()) << LogTail(0);
  ASSERT_TRUE(HeartbeatsGoOn({hosts_[0].uuid, hosts_[1].uuid, hosts_[2].uuid}, 1));

  // A minute of a good day: logins the vCenter sees.
  const int loginsBefore = LoginRequests();
  std::this_thread::sleep_for(60s);
  const int loginsPerMinute = LoginRequests() - loginsBefore;
  std::cout << "logins in a minute, every kind at 4 s: " << loginsPerMinute << "\n";
  EXPECT_LE(loginsPerMinute, 2) << "sessions are kept between runs";
  const int level = SessionLevel();
  ASSERT_GT(level, 0);

  offset = LogSize();
  const Beats atTheLoss = BeatsNow();
  const auto lost = atTheLoss.at;
  LoseSessions();
  ASSERT_FALSE(HasFatalFailure());
  // The run under way at the loss may fail; the next one may not.
  const std::set<std::string> notBack = KindsNotBackWithin(offset, lost, 2 * kKindInterval);
  const auto back = Clock::now() - lost;
  std::cout << "every kind back after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(back).count() << " ms\n";
  EXPECT_TRUE(notBack.empty()) << json(notBack).dump() << "\n" << LogTail(offset);
  EXPECT_TRUE(HeartbeatsSince(atTheLoss, kPingInterval + 2s)) << LogTail(offset);
  // No kind stays down: later runs go on failing no host.
  std::this_thread::sleep_for(3 * kKindInterval);
  const std::size_t later = LogSize();
  EXPECT_TRUE(KindsNotBackWithin(later, Clock::now(), 2 * kKindInterval).empty()) << LogTail(later);
  int now = 0;
  EXPECT_TRUE(Eventually([&] {
    now = SessionLevel();
    return now > 0 && now <= level;
  })) << "sessions before the loss "
      << level << ", now " << now << "\n"
      <<
      [&] {
        auto listed = sim_->Govc({"session.ls"});
        return listed.ok() ? listed->out : listed.error().Text();
      }()
      << LogTail(offset);
  std::cout << "sessions before the loss " << level << ", after " << now << "\n";
}

// Real-time changes made after a session loss arrive within 10 s: the
// listener follows the endpoint's new session instead of polling with the
// dead one.
TEST_P(SessionLossTest, RealTimeChangesAfterTheLossArriveWithin10s) {
  StartAsInTheField({});
  ASSERT_FALSE(HasFatalFailure());
  const HostEntry& a = hosts_[0];
  auto govc = [&](const std::vector<std::string>& args) {
    auto out = sim_->Govc(args);
    EXPECT_TRUE(out.ok() && out->status.Success()) << (out.ok() ? out->err : out.error().Text());
    std::string text = out.ok() ? out->out : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  std::string vm;
  for (const std::string& path : testsupport::Lines(govc({"find", "/", "-type", "h"}))) {
    if (govc({"object.collect", "-s", path, "hardware.systemInfo.uuid"}) != a.uuid) continue;
    const std::string refs = govc({"object.collect", "-s", path, "vm"});
    vm = govc({"ls", "-L", refs.substr(0, refs.find(','))});
  }
  ASSERT_FALSE(vm.empty());
  auto guestRecords = [&] {
    return Count([&](const json& r) {
      return r.value("path", "") == kDataPath && Header(r, "Lumora-Esxi-Host-Id") == a.uuid &&
             Header(r, "Lumora-Plugin-Broker-Path") == "/broker/hostsInventory";
    });
  };
  // Switches the machine from the power state the simulator has now: a
  // restart loads the inventory saved before the test, whatever the
  // changes made since, so the state is read rather than remembered.
  auto toggle = [&] {
    const bool on = govc({"object.collect", "-s", vm, "runtime.powerState"}) == "poweredOn";
    govc({"vm.power", on ? "-off" : "-on", vm});
  };
  // The listeners subscribe after start-up: switch until one change shows.
  bool arrived = false;
  for (int attempt = 0; attempt < 6 && !arrived; ++attempt) {
    const std::size_t before = guestRecords();
    toggle();
    arrived = testsupport::Eventually([&] { return guestRecords() > before; }, 20s, 200ms);
  }
  ASSERT_TRUE(arrived) << LogTail(0);

  LoseSessions();
  ASSERT_FALSE(HasFatalFailure());
  // Each change after the loss, one every few seconds, arrives within 10 s.
  for (int change = 0; change < 3; ++change) {
    std::this_thread::sleep_for(2s);
    const std::size_t before = guestRecords();
    const auto made = Clock::now();
    toggle();
    EXPECT_TRUE(testsupport::Eventually([&] { return guestRecords() > before; }, 10s, 200ms))
        << "change " << change << " made "
        << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - made).count()
        << " s ago has not arrived\n"
        << LogTail(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Losses, SessionLossTest,
                         ::testing::Values(Loss::kSessionsRemoved, Loss::kRestart),
                         [](const auto& info) {
                           return info.param == Loss::kSessionsRemoved ? "SessionsRemoved"
                                                                       : "Restart";
                         });

// The host list's password is wrong for three minutes, then the platform
// sends the right one. The vCenter sees at most three refused logins, the
// hosts, whose own addresses answer, are not reported down, and every kind
// is back within one interval of the update.
TEST_F(BadDayTest, AWrongPasswordForThreeMinutesThenTheRightOne) {
  password_ = "not-the-password";
  StartAsInTheField(EveryKindAt4s());
  ASSERT_FALSE(HasFatalFailure());
  const auto start = Clock::now();
  std::this_thread::sleep_for(60s);
  const int firstMinute = RefusedLogins();
  std::cout << "refused logins in the first minute: " << firstMinute << "\n";
  std::this_thread::sleep_until(start + 180s);
  const int refused = RefusedLogins();
  std::cout << "refused logins in three minutes: " << refused << "\n";
  EXPECT_LE(refused, 3);
  EXPECT_EQ(LoginRequests(), refused) << "every login had the wrong password";
  for (const HostEntry& h : hosts_) {
    for (const json& s : Statuses(h.address)) {
      EXPECT_NE(s["body"]["Message"].value("hoststate", ""), "poweredOff")
          << "a host that answers was reported down: " << s.dump();
    }
  }
  // The credentials' refusal is told, with the vCenter's cause.
  EXPECT_GT(LogCount("Login failure"), 0u);
  // The hosts answer, so they go on heartbeating.
  EXPECT_TRUE(HeartbeatsSince(BeatsNow(), kPingInterval + 2s));
  // The status route tells the endpoint's state and cause.
  auto status = RunSend(dir_ / "in.sock", "/vmware/status");
  ASSERT_TRUE(status.ok()) << status.error().Text();
  const std::size_t body = status->out.find("\n\n");
  ASSERT_NE(body, std::string::npos) << status->out;
  EXPECT_EQ(status->out.find(password_), std::string::npos) << status->out;
  const json endpoints =
      json::parse(status->out.substr(body + 2), nullptr, false).value("endpoints", json::array());
  ASSERT_EQ(endpoints.size(), 1u) << status->out;
  EXPECT_EQ(endpoints[0].value("address", ""), hosts_[0].vcenterIP);
  EXPECT_EQ(endpoints[0].value("state", ""), "credentials refused") << endpoints.dump();
  EXPECT_NE(endpoints[0].value("error", "").find("Login failure"), std::string::npos)
      << endpoints.dump();

  password_ = kPassword;
  WriteHosts(hosts_);
  const std::size_t offset = LogSize();
  const int refusedBeforeUpdate = RefusedLogins();
  EXPECT_LE(refusedBeforeUpdate, 3);
  const Beats atTheUpdate = BeatsNow();
  const auto updated = atTheUpdate.at;
  ASSERT_TRUE(SendHostsUpdate());
  // An update's rebuild stops the heartbeats (each at the end of its
  // period) and waits one period before it sets the hosts up again; the
  // kinds of the managed hosts (host and vCenter info) follow it, and the
  // new heartbeats beat one period later.
  const std::set<std::string> notBack =
      KindsNotBackWithin(offset, updated, 2 * kPingInterval + 2 * kKindInterval);
  EXPECT_TRUE(notBack.empty()) << json(notBack).dump() << "\n" << LogTail(offset);
  EXPECT_TRUE(HeartbeatsSince(atTheUpdate, 3 * kPingInterval + 2s)) << LogTail(offset);
  EXPECT_EQ(RefusedLogins(), refusedBeforeUpdate) << "a login refused after the right password";
  for (const HostEntry& h : hosts_) {
    for (const json& s : Statuses(h.address)) {
      EXPECT_NE(s["body"]["Message"].value("hoststate", ""), "poweredOff") << s.dump();
    }
  }
  ExpectNoPasswordInLog();
}

// A vCenter gone for 20 s costs about one ERROR line per endpoint and run,
// not one per host and kind, and every kind is back within one interval of
// its return.
TEST_F(BadDayTest, ATwentySecondOutageLogsOneLinePerEndpointAndRun) {
  StartAsInTheField(EveryKindAt4s());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(KindsNotBackWithin(LogSize(), Clock::now(), 60s).empty()) << LogTail(0);
  std::this_thread::sleep_for(2 * kKindInterval);

  const std::size_t offset = LogSize();
  ASSERT_FALSE(sim_->Stop());
  std::this_thread::sleep_for(20s);
  RestartSimulator();
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t returned = LogSize();
  const auto back = Clock::now();
  const std::set<std::string> notBack = KindsNotBackWithin(returned, back, 2 * kKindInterval);
  EXPECT_TRUE(notBack.empty()) << json(notBack).dump() << "\n" << LogTail(returned);
  std::this_thread::sleep_until(back + 2 * kKindInterval);

  const std::string window = LogFrom(offset);
  const std::size_t errors = Occurrences(window, ": ERROR ");
  const std::size_t runs = RunLines(window).size();
  std::cout << "ERROR lines for a 20 s outage: " << errors << " over " << runs << " runs\n";
  // One endpoint: a line per run, and a few for the endpoint's going and
  // coming back.
  EXPECT_LE(errors, runs + 4) << LogTail(offset);
}

}  // namespace
}  // namespace vmwp::main
