// The plugin binary on a bad day: a vCenter and hosts that hang and come
// back, an agent core that refuses records, a damaged checksum store at
// start, and hostile endpoints beside a healthy one. Each scenario checks
// that nothing is lost and that no host is held up by another.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <regex>

#include "main/fleet_fixture.h"

namespace vmwp::main {
namespace {

using namespace e2e;  // NOLINT: the fixtures and their helpers
using nlohmann::json;
namespace fs = std::filesystem;

// The down and up records of a host, as (hoststate, error) pairs.
std::vector<std::pair<std::string, std::string>> States(const std::vector<json>& statuses) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const json& s : statuses) {
    const json& m = s["body"]["Message"];
    out.emplace_back(m.value("hoststate", ""), m.value("error", ""));
  }
  return out;
}

// Now, stamped as the agent core's stand-in stamps what it records.
std::string NowRFC3339() {
  const auto now = std::chrono::system_clock::now();
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  char micros[32];
  std::snprintf(micros, sizeof micros, ".%06lldZ",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(now - secs).count()));
  return std::string(stamp) + micros;
}

class HangTest : public VCenterFleetTest {
 protected:
  HangTest() { host_addresses_ = {"127.0.0.2", "127.0.0.3"}; }
  void TearDown() override {
    // A failed test must not leave the simulator stopped: its goroutines are
    // dumped on the way out, which a stopped process never does.
    if (sim_ && sim_->pid() > 0) (void)sim_->Signal(SIGCONT);
    for (auto& f : fronts_) f->SetStalled(false);
    VCenterFleetTest::TearDown();
  }
};

// The vCenter and both hosts hang, the hosts ten seconds apart, for longer
// than the probe's and the calls' limits, and then come back one after the
// other. Each host is reported down once and up once, the request channel
// answers throughout, heartbeats and data resume, and the plugin's threads,
// descriptors and simulator sessions return to their level.
TEST_F(HangTest, HostsThatHangAreReportedDownAndUpOnce) {
  const HostEntry& a = hosts_[0];
  const HostEntry& b = hosts_[1];
  WriteBroadcastConfig({{"performance", "2s"}});
  WriteHosts(hosts_);
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid, b.uuid}));
  ASSERT_TRUE(Eventually([&] {
    return !DataOf("performance", a.uuid).empty() && !DataOf("performance", b.uuid).empty();
  }));
  const pid_t pid = plugin_->pid();
  const ProcessLevel before = SettledLevel(pid);
  const int sessionsBefore = PluginSessions();
  ASSERT_GT(sessionsBefore, 0);
  ASSERT_TRUE(Statuses(a.address).empty() && Statuses(b.address).empty());

  ASSERT_FALSE(sim_->Signal(SIGSTOP));
  fronts_[0]->SetStalled(true);
  const auto hangStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  fronts_[1]->SetStalled(true);
  // Both hosts are reported down while everything still hangs, and the
  // request channel keeps answering.
  int answered = 0;
  ASSERT_TRUE(Eventually([&] {
    answered += Answers(dir_ / "in.sock") ? 1 : 0;
    return !Statuses(a.address).empty() && !Statuses(b.address).empty();
  })) << ReadAll(log_);
  EXPECT_GT(answered, 0);
  EXPECT_TRUE(Answers(dir_ / "in.sock"));
  // Past the limit of every call that was under way when the hang began.
  std::this_thread::sleep_until(hangStart + std::chrono::seconds(45));
  EXPECT_TRUE(Answers(dir_ / "in.sock"));

  // Back, not in lockstep.
  ASSERT_FALSE(sim_->Signal(SIGCONT));
  fronts_[1]->SetStalled(false);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  fronts_[0]->SetStalled(false);
  const std::size_t performanceA = DataOf("performance", a.uuid).size();
  const std::size_t performanceB = DataOf("performance", b.uuid).size();
  ASSERT_TRUE(Eventually([&] {
    return Statuses(a.address).size() >= 2 && Statuses(b.address).size() >= 2;
  })) << ReadAll(log_);
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid, b.uuid})) << ReadAll(log_);
  ASSERT_TRUE(Eventually([&] {
    return DataOf("performance", a.uuid).size() > performanceA &&
           DataOf("performance", b.uuid).size() > performanceB;
  })) << ReadAll(log_);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (const HostEntry* h : {&a, &b}) {
    const auto states = States(Statuses(h->address));
    ASSERT_EQ(states.size(), 2u) << h->address << " " << json(Statuses(h->address)).dump();
    EXPECT_EQ(states[0].first, "poweredOff");
    EXPECT_NE(states[0].second, "");
    EXPECT_EQ(states[1].first, "poweredOn");
    EXPECT_EQ(states[1].second, "");
  }

  // Sessions replaced during the outage are logged out or expire with the
  // server's; the level comes back.
  EXPECT_TRUE(Eventually([&] { return PluginSessions() <= sessionsBefore; }))
      << "sessions before the hang " << sessionsBefore << ", now " << PluginSessions();
  const ProcessLevel after = SettledLevel(pid);
  std::cout << "threads " << before.threads << " then " << after.threads << ", descriptors "
            << before.fds << " then " << after.fds << "\n";
  EXPECT_LE(after.threads, before.threads + 2);
  EXPECT_LE(after.fds, before.fds + 6) << "before:\n"
                                       << before.described << "after:\n"
                                       << after.described;
  ExpectNoPasswordInLog();
}

// The agent core refuses the events records for a while. A refused window
// is asked for again: each window begins where the last accepted one ended,
// so the events of the outage arrive after it.
class RefusedWindowsTest : public EventWindowsTest {
 protected:
  RefusedWindowsTest() { host_addresses_ = {"127.0.0.2"}; }
};

TEST_F(RefusedWindowsTest, ARefusedWindowIsAskedForAgain) {
  WriteHosts({hosts_[0]});
  WriteBroadcastConfig({{"events", "1s"}});
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  const std::string uuid = hosts_[0].uuid;
  auto sent = [&](int status) { return Answered("events", uuid, status); };
  ASSERT_TRUE(Eventually([&] { return sent(200) >= 2; })) << ReadAll(log_);
  ASSERT_TRUE(SetCoreAnswer(kDataPath, 500));
  ASSERT_TRUE(Eventually([&] { return sent(500) >= 3; })) << ReadAll(log_);
  ASSERT_TRUE(SetCoreAnswer(kDataPath, 200));
  const std::size_t accepted = sent(200);
  ASSERT_TRUE(Eventually([&] { return sent(200) >= accepted + 2; })) << ReadAll(log_);

  // Each window either follows the one before (that one was accepted) or
  // begins where it began (that one was refused).
  static const std::regex kBegin("beginTime>([^<]+)<"), kEnd("endTime>([^<]+)<");
  std::vector<std::pair<std::string, std::string>> windows;
  for (const auto& body : Windows()) {
    std::smatch b, e;
    ASSERT_TRUE(std::regex_search(body, b, kBegin) && std::regex_search(body, e, kEnd)) << body;
    windows.emplace_back(b[1], e[1]);
  }
  std::size_t followed = 0, repeated = 0;
  for (std::size_t i = 1; i < windows.size(); ++i) {
    if (windows[i].first == windows[i - 1].second) {
      ++followed;
    } else {
      EXPECT_EQ(windows[i].first, windows[i - 1].first) << "window " << i << " leaves a gap";
      ++repeated;
    }
  }
  EXPECT_GE(repeated, 3u) << "every refused window is asked for again";
  EXPECT_GE(followed, 2u);
  EXPECT_EQ(windows.back().first, windows[windows.size() - 2].second)
      << "after the outage the windows move on";
}

// A checksum store that cannot be read at start is not a reason to stop:
// the plugin delivers, and writes a whole store where it can.
TEST_F(EsxFleetTest, ADamagedChecksumStoreAtStart) {
  WriteBroadcastConfig({{"datastores", "1s"}});
  WriteHosts({host_});
  StartCore();
  const fs::path store = dir_ / "platform_vmware_checksum_cfg.json";
  struct Damage {
    std::string name;
    std::function<void()> make;
    bool writable;  // whether a whole store can be written at the path
  };
  auto write = [&](const std::string& text) {
    return [&store, text] {
      std::error_code ec;
      fs::remove_all(store, ec);
      std::ofstream(store, std::ios::binary) << text;
    };
  };
  const std::vector<Damage> damages = {
      {"garbage", write("\x01\x7f not json {{{"), true},
      {"empty", write(""), true},
      {"truncated", write(R"({"EsxiHostIP":{")" + host_.address + R"(":{"VMWareDatast)"), true},
      {"another shape", write(R"([{"EsxiHostIP": 1}, "x"])"), true},
      {"a directory",
       [&] {
         std::error_code ec;
         fs::remove_all(store, ec);
         fs::create_directories(store / "inside", ec);
       },
       false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    d.make();
    const std::size_t before = DataOf("datastores", host_.uuid).size();
    StartPlugin();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(HeartbeatsGoOn({host_.uuid}, 2)) << ReadAll(log_);
    ASSERT_TRUE(Eventually([&] {
      const auto sent = DataOf("datastores", host_.uuid);
      return sent.size() > before && sent.back().value("status", 0) == 200;
    })) << ReadAll(log_);
    if (d.writable) {
      EXPECT_TRUE(Eventually([&] {
        const json file = json::parse(ReadAll(store), nullptr, false);
        return !file.is_discarded() &&
               file.value("EsxiHostIP", json::object()).contains(host_.address);
      })) << ReadAll(store);
    } else {
      EXPECT_TRUE(fs::is_directory(store / "inside")) << "the directory is left alone";
    }
    plugin_->Signal(SIGINT);
    auto status = plugin_->Wait(std::chrono::seconds(40));
    ASSERT_TRUE(status.ok() && status->Success())
        << (status.ok() ? status->ToString() : status.error().Text());
    plugin_.reset();
  }
}

// The agent core takes the data records and does not answer, for longer
// than the plugin waits for an answer. Heartbeats and the request channel
// go on meanwhile, each held send gives up on its own, and once the agent
// core answers again every kind delivers: a record whose send timed out was
// not taken for delivered.
TEST_F(EsxFleetTest, AnAgentCoreThatDoesNotAnswer) {
  WriteBroadcastConfig({{"performance", "2s"}, {"datastores", "1s"}});
  WriteHosts({host_});
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  auto accepted = [&](const std::string& kind) { return Answered(kind, host_.uuid); };
  ASSERT_TRUE(Eventually([&] { return accepted("performance") > 0 && accepted("datastores") > 0; }))
      << ReadAll(log_);

  ASSERT_TRUE(SetCoreAnswer(kDataPath, 0));
  ASSERT_TRUE(HeartbeatsGoOn({host_.uuid})) << ReadAll(log_);
  EXPECT_TRUE(Answers(dir_ / "in.sock"));
  // Past the plugin's wait for an answer (one minute).
  ASSERT_TRUE(testsupport::Eventually([&] { return LogCount("i/o timeout") > 0; },
                                      std::chrono::seconds(90), std::chrono::milliseconds(500)))
      << ReadAll(log_);
  EXPECT_TRUE(HeartbeatsGoOn({host_.uuid}));
  EXPECT_TRUE(Answers(dir_ / "in.sock"));
  const std::size_t performance = accepted("performance");
  const std::size_t datastores = accepted("datastores");
  ASSERT_TRUE(SetCoreAnswer(kDataPath, 200));
  EXPECT_TRUE(Eventually([&] {
    return accepted("performance") > performance && accepted("datastores") > datastores;
  })) << ReadAll(log_);
  ExpectNoPasswordInLog();
}

// The disk under the configuration fills up: delivery goes on, the checksum
// store is never half-written, and it catches up once there is room again.
// The plugin runs in a mount namespace of its own, with a 1 MB file system
// under its configuration; that needs root, as the vCenter tests' port 443.
TEST_F(EsxFleetTest, AFullDiskUnderTheConfiguration) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  WriteBroadcastConfig({{"performance", "2s"}, {"datastores", "1s"}});
  WriteHosts({host_});
  StartCore();
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  plugin_config_ = small / "cfg.json";
  launcher_ = {
      "unshare",
      "-m",
      "--propagation",
      "private",
      "sh",
      "-c",
      R"(mount -t tmpfs -o size=1m tmpfs "$0" && cp "$1" "$0/cfg.json" && shift && exec "$@")",
      small.string(),
      (dir_ / "cfg.json").string()};
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  // The plugin's view of its folder.
  const fs::path seen =
      fs::path("/proc") / std::to_string(plugin_->pid()) / "root" / small.relative_path();
  const fs::path store = seen / "platform_vmware_checksum_cfg.json";
  auto whole = [&] {
    const json file = json::parse(ReadAll(store), nullptr, false);
    return !file.is_discarded() && file.value("EsxiHostIP", json::object()).contains(host_.address);
  };
  auto accepted = [&](const std::string& kind) { return Answered(kind, host_.uuid); };
  ASSERT_TRUE(Eventually(whole)) << ReadAll(log_);

  // Fill the file system to the last byte.
  {
    std::ofstream filler(seen / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }
  ASSERT_LT(fs::space(seen).available, 4096u) << "the file system did not fill";
  const std::string atFull = ReadAll(store);
  const std::size_t performance = accepted("performance");
  const std::size_t datastores = accepted("datastores");
  EXPECT_TRUE(Eventually([&] {
    return accepted("performance") >= performance + 3 && accepted("datastores") > datastores;
  })) << ReadAll(log_);
  EXPECT_TRUE(whole()) << ReadAll(store);
  // The line comes after the agent core's answer that the count above
  // waits for.
  EXPECT_TRUE(Eventually([&] { return LogCount("Failed to update config file") > 0; }))
      << "the disk never stopped a write\n"
      << ReadAll(log_);

  // Room again: the store takes the records delivered since.
  fs::remove(seen / "filler");
  EXPECT_TRUE(Eventually([&] { return whole() && ReadAll(store) != atFull; })) << ReadAll(log_);
  ExpectNoPasswordInLog();
}

// Hostile endpoints, listed before a healthy host: one answers text that is
// not XML, one 50 MB, one a byte a second. Each fails with an error naming
// it within its limits and is reported down; the healthy host's heartbeats
// flow while the slow answer is still coming in, and its data arrives at
// its kinds' pace.
class HostileTest : public EsxFleetTest {
 protected:
  void SetUp() override {
    EsxFleetTest::SetUp();
    if (HasFatalFailure()) return;
    for (const auto& [name, answer] : std::vector<std::pair<std::string, tools::FrontAnswer>>{
             {"malformed", tools::FrontAnswer::kMalformed},
             {"huge", tools::FrontAnswer::kHuge},
             {"trickle", tools::FrontAnswer::kTrickle}}) {
      VsphereFrontOptions options = FrontOptions();
      options.answer = answer;
      auto started = VsphereFront::Start(options);
      ASSERT_TRUE(started.ok()) << started.error().Text();
      hostile_.push_back({"hostile-" + name, (*started)->address(), "reg-" + name, ""});
      hostileFronts_.push_back(std::move(started).value());
    }
  }
  void TearDown() override {
    EsxFleetTest::TearDown();
    hostileFronts_.clear();
  }

  std::vector<HostEntry> hostile_;
  std::vector<std::unique_ptr<VsphereFront>> hostileFronts_;
};

TEST_F(HostileTest, HostileEndpointsHoldUpNoOtherHost) {
  WriteBroadcastConfig({{"performance", "2s"}, {"datastores", "1s"}});
  std::vector<HostEntry> hosts = hostile_;
  hosts.push_back(host_);
  WriteHosts(hosts);
  StartCore();
  const auto started = Clock::now();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  VsphereFront& trickle = *hostileFronts_[2];
  ASSERT_TRUE(Eventually([&] { return trickle.Pending() > 0; }));

  // The slow answer is still coming in: the healthy host's heartbeats go
  // on.
  ASSERT_TRUE(HeartbeatsGoOn({host_.uuid})) << ReadAll(log_);
  EXPECT_GT(trickle.Pending(), 0) << "the healthy host waited for the slow one";

  // Its data goes at its kinds' pace meanwhile: a run hands each host's
  // record on as soon as that host is done, waits for a slow host a few
  // seconds at most, and the runs after it skip that host while it is
  // still busy. The widest gap between two records of the 2 s kind (or
  // since the last one) is its interval, the run's wait of 5 s for the slow
  // host and the healthy host's own collection, with room for a loaded
  // machine (a run that waited for the slow host left gaps of 28 s and
  // more).
  ASSERT_TRUE(Eventually([&] {
    return !DataOf("performance", host_.uuid).empty() && !DataOf("datastores", host_.uuid).empty();
  })) << ReadAll(log_);
  std::cout << "healthy host: first performance record "
            << std::chrono::duration<double>(Clock::now() - started).count()
            << " s after the plugin started\n";
  std::this_thread::sleep_for(std::chrono::seconds(24));
  EXPECT_GT(trickle.Pending(), 0) << "the slow answer ended before the pace was measured";
  std::vector<json> paced = DataOf("performance", host_.uuid);
  paced.push_back({{"time", NowRFC3339()}});
  double widest = 0;
  std::string gaps;
  for (std::size_t i = 1; i < paced.size(); ++i) {
    const double gap = SecondsBetween(paced[i - 1], paced[i]);
    widest = std::max(widest, gap);
    gaps += " " + std::to_string(gap).substr(0, 5);
  }
  std::cout << "healthy host: " << paced.size() - 1
            << " performance records, widest gap (the last one ends now) " << widest
            << " s; gaps:" << gaps << "\n";
  EXPECT_GE(paced.size() - 1, 5u) << gaps << "\n" << ReadAll(log_);
  EXPECT_LT(widest, 12.0) << gaps << "\n" << ReadAll(log_);

  // Each hostile endpoint is reported down, with its reason, once its
  // calls are given up: the slow one after its low-speed limit.
  for (const HostEntry& h : hostile_) {
    EXPECT_TRUE(testsupport::Eventually([&] { return !Statuses(h.address).empty(); },
                                        std::chrono::seconds(90), std::chrono::milliseconds(500)))
        << h.uuid;
    const auto states = States(Statuses(h.address));
    ASSERT_FALSE(states.empty()) << h.uuid << "\n" << ReadAll(log_);
    EXPECT_EQ(states.front().first, "poweredOff") << h.uuid;
    EXPECT_NE(states.front().second, "") << h.uuid;
  }
  EXPECT_GT(LogCount("the answer is larger than"), 0u) << ReadAll(log_);
  EXPECT_EQ(GoodHeartbeats(hostile_[0].uuid) + GoodHeartbeats(hostile_[1].uuid) +
                GoodHeartbeats(hostile_[2].uuid),
            0u);
  // And goes on once the hostile endpoints are down.
  const std::size_t performance = DataOf("performance", host_.uuid).size();
  const std::size_t datastores = DataOf("datastores", host_.uuid).size();
  EXPECT_TRUE(Eventually([&] {
    return DataOf("performance", host_.uuid).size() >= performance + 3 &&
           DataOf("datastores", host_.uuid).size() >= datastores + 3;
  })) << ReadAll(log_);
  EXPECT_TRUE(HeartbeatsGoOn({host_.uuid}));
  ExpectNoPasswordInLog();
}

}  // namespace
}  // namespace vmwp::main
