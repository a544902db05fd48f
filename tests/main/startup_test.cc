// Starts the real plugin binary and checks what the process shows the agent
// core at start-up: the Version answer, exit statuses and log lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/eventually.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vmwp::main {
namespace {

using testsupport::ReadAll;

namespace fs = std::filesystem;
using testsupport::Process;
using testsupport::ProcessSpec;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run a copy of the binary so the default log file lands in our folder.
    binary_ = dir_ / "vmware_agent_plugin";
    fs::copy_file(VMWP_PLUGIN_BINARY, binary_);
  }

  // Runs from the test's working folder, which holds no default
  // configuration file.
  testsupport::RunResult RunPlugin(std::vector<std::string> args) {
    args.insert(args.begin(), binary_.string());
    ProcessSpec spec;
    spec.argv = args;
    auto r = testsupport::RunCommand(spec, std::chrono::seconds(20));
    EXPECT_TRUE(r.ok()) << r.error().Text();
    return r.ok() ? *r : testsupport::RunResult{};
  }

  testsupport::TempDir tmp_{"vmwp-startup"};
  const fs::path dir_ = tmp_.path();
  fs::path binary_;
};

TEST_F(StartupTest, VersionWritesSevenKeysAndExitsZero) {
  auto r = RunPlugin({"Version"});
  EXPECT_TRUE(r.status.Success()) << r.status.ToString();
  std::regex form(
      R"(\{"name":"vmware_agent_plugin","file_version":"\d+\.\d+\.\d+\.\d+","product_version":"[^"]+",)"
      R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"[0-9a-f]*","compiled_on":"[0-9T:.Z-]+",)"
      R"("running_since":"[0-9T:.Z-]+"\})");
  EXPECT_TRUE(std::regex_match(r.out, form)) << r.out;
}

TEST_F(StartupTest, FailuresEndWithStatusOneAndTheirLogLines) {
  std::ofstream(dir_ / "bad.json") << "{\"connectRetryCount\": \"x\"}";
  struct Case {
    std::vector<std::string> args;
    std::string logHas;
  };
  const Case cases[] = {
      {{}, "ERROR  DataNotRetrivedErr Error while reading config: "},
      {{""}, "ERROR  DataNotRetrivedErr Error while reading config: "},
      {{(dir_ / "missing.json").string()}, "Error while reading config: "},
      {{(dir_ / "bad.json").string()}, "Error while reading config: "},
      {{"-bogus"}, "FATAL   Error running plugin: flag provided but not defined: -bogus"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "vmware_agent_plugin.log");
    auto r = RunPlugin(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status.ToString(), "exit status 1") << label;
    std::string log = ReadAll(dir_ / "vmware_agent_plugin.log");
    EXPECT_NE(log.find(c.logHas), std::string::npos) << label << "\n" << log;
    if (label != "-bogus") {
      EXPECT_NE(log.find("FATAL   Error running plugin: "), std::string::npos) << log;
    }
  }
}

// The log may be where nobody looks, or what could not be written: the
// reason a start failed is also on standard error.
TEST_F(StartupTest, AFailedStartSaysWhyOnStandardError) {
  std::ofstream(dir_ / "unreadable.json") << "{";
  const fs::path missing = dir_ / "missing.json";
  struct Case {
    std::vector<std::string> args;
    std::string errHas;
  };
  const Case cases[] = {
      {{missing.string()}, "Error running plugin: open " + missing.string()},
      {{(dir_ / "unreadable.json").string()}, "Error running plugin: "},
      // The log folder cannot be made: the logger's own failure.
      {{missing.string(), (dir_ / "unreadable.json" / "p.log").string()},
       "error while initializing a logger: "},
  };
  for (const Case& c : cases) {
    auto r = RunPlugin(c.args);
    EXPECT_EQ(r.status.ToString(), "exit status 1") << c.args[0];
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.args[0] << "\n" << r.err;
  }
}

TEST_F(StartupTest, HelpPrintsUsageWithoutStarting) {
  auto r = RunPlugin({"help"});
  EXPECT_TRUE(r.status.Success());
  EXPECT_NE(r.out.find("GLOBAL OPTIONS:"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "cfg.log"));
}

// The agent core and decipher stand-ins, serving a host list whose one host
// cannot be reached: the plugin starts (a host that does not connect is
// left out, not fatal) and keeps running.
class RunningPluginTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    std::ofstream(dir_ / "hosts.json")
        << R"([{"address":"127.0.0.1:1","username":"u","password":"secret-pw","uuid":"u-1",)"
        << R"("guid":"g-1","regID":"r-1"}])";
    std::ofstream(dir_ / "cfg.json") << R"({"logLevel": "debug"} trailing text is ignored)";
    core_ = testsupport::StartListening(
        {VMWP_AGENT_CORE_STUB, "serve", "--channel", (dir_ / "out.sock").string(), "--record",
         (dir_ / "records.jsonl").string(), "--hosts", (dir_ / "hosts.json").string()});
    decipher_ = testsupport::StartListening({VMWP_DECIPHER_STUB});
    ASSERT_TRUE(core_ && decipher_);
  }

  std::unique_ptr<Process> Spawn(std::vector<std::string> argv) {
    ProcessSpec spec;
    spec.argv = std::move(argv);
    auto p = Process::Spawn(spec);
    EXPECT_TRUE(p.ok()) << p.error().Text();
    return p.ok() ? std::move(p).value() : nullptr;
  }

  std::unique_ptr<Process> StartPlugin() {
    return Spawn({binary_.string(), (dir_ / "cfg.json").string(), (dir_ / "logs/p.log").string(),
                  (dir_ / "in.sock").string(), (dir_ / "out.sock").string()});
  }

  // Waits until the log holds `text`.
  bool LogHas(const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      if (ReadAll(dir_ / "logs/p.log").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::unique_ptr<Process> core_;
  std::unique_ptr<Process> decipher_;
};

TEST_F(RunningPluginTest, RunsUntilInterruptThenExitsZero) {
  auto plugin = StartPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(LogHas("Number of hosts initialized: 0")) << ReadAll(dir_ / "logs/p.log");
  plugin->Signal(SIGINT);
  auto status = plugin->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->Success()) << status->ToString();

  const std::string log = ReadAll(dir_ / "logs/p.log");
  std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} \S+ VMWARE-PLUGIN [0-9a-f-]{36} main/entry\.cc:\d+: INFO   Starting vmware plugin\.\.\.)");
  std::string first = log.substr(0, log.find('\n'));
  EXPECT_TRUE(std::regex_match(first, line)) << first;
  EXPECT_NE(log.find("127.0.0.1:1"), std::string::npos);  // the host that did not connect
  // The decrypted host list never reaches the log, not even at DEBUG.
  EXPECT_EQ(log.find("secret-pw"), std::string::npos) << log;
  // The web-function call reached the agent core with its headers.
  const std::string records = ReadAll(dir_ / "records.jsonl");
  EXPECT_NE(records.find("\"path\":\"/vmware/webfunction\""), std::string::npos) << records;
  EXPECT_NE(records.find("\"Lumora-Plugin-Web-Function-Name\":\"GetVmwareHosts\""),
            std::string::npos)
      << records;
}

TEST_F(RunningPluginTest, ShutdownRequestStopsThePlugin) {
  const fs::path in = dir_ / "in.sock";
  auto plugin = StartPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(LogHas("Number of hosts initialized: 0")) << ReadAll(dir_ / "logs/p.log");
  // An unknown path is refused and the plugin keeps running. The socket file
  // appears at its bind, a moment before the server listens, so the request
  // is repeated until an answer comes.
  ProcessSpec send;
  send.argv = {VMWP_AGENT_CORE_STUB, "send", "--socket", in.string(), "--path", "/nowhere"};
  std::string answer;
  ASSERT_TRUE(testsupport::Eventually(
      [&] {
        auto unknown = testsupport::RunCommand(send, std::chrono::seconds(20));
        answer = unknown.ok() ? unknown->out + unknown->err : unknown.error().Text();
        return unknown.ok() && unknown->out.rfind("status ", 0) == 0;
      },
      std::chrono::seconds(20), std::chrono::milliseconds(50)))
      << answer << ReadAll(dir_ / "logs/p.log");
  EXPECT_EQ(answer.rfind("status 404", 0), 0u) << answer;
  EXPECT_EQ(fs::status(in).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  send.argv = {VMWP_AGENT_CORE_STUB, "send", "--socket", in.string(), "--path", "/vmware/shutdown"};
  auto shutdown = testsupport::RunCommand(send, std::chrono::seconds(20));
  ASSERT_TRUE(shutdown.ok());
  EXPECT_TRUE(shutdown->status.Success()) << shutdown->out << shutdown->err;

  auto status = plugin->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->Success()) << status->ToString();
  EXPECT_FALSE(fs::exists(in));  // the socket is removed on the way out
}

TEST_F(RunningPluginTest, ReloadStartsAKindAndRaisesTheLogLevel) {
  const fs::path in = dir_ / "in.sock";
  const fs::path logFile = dir_ / "logs/p.log";
  std::ofstream(dir_ / "cfg.json")
      << R"({"logLevel": "info", "pluginPath": {"reloadConfig": "/vmware/reload"}})";
  auto plugin = StartPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(LogHas("Number of hosts initialized: 0")) << ReadAll(logFile);
  ProcessSpec reload;
  reload.argv = {VMWP_AGENT_CORE_STUB, "send", "--socket", in.string(), "--path", "/vmware/reload"};
  auto send = [&] {
    std::string answer;
    // The socket file appears at its bind, a moment before the server
    // listens: the request is repeated until an answer comes.
    testsupport::Eventually(
        [&] {
          auto got = testsupport::RunCommand(reload, std::chrono::seconds(20));
          answer = got.ok() ? got->out : got.error().Text();
          return got.ok() && answer.rfind("status ", 0) == 0;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(50));
    return answer;
  };
  const std::string loopStarted = "started broadcast loop for hostsInfoBroadcaster";
  const std::string sent = "hostsInfoBroadcaster: message broadcast successful";

  // Host info had no interval and the level was INFO: neither shows.
  std::string answer = send();
  EXPECT_EQ(answer.rfind("status 200", 0), 0u) << answer;
  std::string log = ReadAll(logFile);
  EXPECT_NE(log.find("hostsInfoBroadcaster: undefined broadcast interval"), std::string::npos);
  EXPECT_EQ(log.find(loopStarted), std::string::npos);

  std::ofstream(dir_ / "cfg.json") << R"({"logLevel": "debug",
      "pluginPath": {"reloadConfig": "/vmware/reload", "hosts": "/vmware/hosts-2"},
      "broadcastInterval": {"hostsInfo": "200ms"}})";
  answer = send();
  EXPECT_EQ(answer.rfind("status 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("hostsInfo: started with interval 200ms"), std::string::npos) << answer;
  EXPECT_NE(answer.find("log: level DEBUG"), std::string::npos) << answer;
  EXPECT_NE(answer.find("these changed settings need a restart: pluginPath.hosts"),
            std::string::npos)
      << answer;
  ASSERT_TRUE(LogHas(loopStarted + " with 200ms timeout")) << ReadAll(logFile);
  // Runs follow, and their DEBUG lines are now written.
  ASSERT_TRUE(LogHas(sent)) << ReadAll(logFile);
  EXPECT_TRUE(LogHas("need a restart: pluginPath.hosts"));

  // An invalid file is refused with its reason; the kind goes on running.
  std::ofstream(dir_ / "cfg.json") << R"({"logLevel": )";
  answer = send();
  EXPECT_EQ(answer.rfind("status 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("configuration not reloaded"), std::string::npos) << answer;
  const size_t before = ReadAll(logFile).size();
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return ReadAll(logFile).find(sent, before) != std::string::npos; },
      std::chrono::seconds(20), std::chrono::milliseconds(50)));

  // Removing the interval stops the kind, which ends through its context.
  std::ofstream(dir_ / "cfg.json") << R"({"logLevel": "debug",
      "pluginPath": {"reloadConfig": "/vmware/reload", "hosts": "/vmware/hosts-2"}})";
  answer = send();
  EXPECT_NE(answer.find("hostsInfo: stopped"), std::string::npos) << answer;
  ASSERT_TRUE(LogHas("hostsInfo Broadcaster: reload signal received"));

  plugin->Signal(SIGINT);
  auto status = plugin->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->Success()) << status->ToString();
}

TEST_F(StartupTest, NoAgentCoreMeansNoHostsAndStatusOne) {
  std::ofstream(dir_ / "cfg.json") << R"({"webFunctionCallAttempt": 1})";
  auto r = RunPlugin({(dir_ / "cfg.json").string(), (dir_ / "p.log").string(),
                      (dir_ / "in.sock").string(), (dir_ / "missing-core.sock").string()});
  EXPECT_EQ(r.status.ToString(), "exit status 1");
  const std::string log = ReadAll(dir_ / "p.log");
  EXPECT_NE(log.find("Failed to start plugin: failed to create new hosts service: no hosts found "
                     "on DC"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error running plugin: "), std::string::npos) << log;
}

}  // namespace
}  // namespace vmwp::main
