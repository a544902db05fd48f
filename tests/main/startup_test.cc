// Starts the real plugin binary and checks what the process shows the agent
// core at start-up: the Version answer, exit statuses and log lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace vmwp::main {
namespace {

namespace fs = std::filesystem;
using testsupport::Process;
using testsupport::ProcessSpec;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vmwp-startup-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Run a copy of the binary so the default log file lands in our folder.
    binary_ = dir_ / "vmware_agent_plugin";
    fs::copy_file(VMWP_PLUGIN_BINARY, binary_);
  }
  void TearDown() override { fs::remove_all(dir_); }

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

  fs::path dir_;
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

TEST_F(StartupTest, HelpPrintsUsageWithoutStarting) {
  auto r = RunPlugin({"help"});
  EXPECT_TRUE(r.status.Success());
  EXPECT_NE(r.out.find("GLOBAL OPTIONS:"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "cfg.log"));
}

TEST_F(StartupTest, RunsUntilInterruptThenExitsZero) {
  std::ofstream(dir_ / "cfg.json") << "{\"logLevel\": \"debug\"} trailing text is ignored";
  ProcessSpec spec;
  spec.argv = {binary_.string(), (dir_ / "cfg.json").string(), (dir_ / "logs/p.log").string(),
               (dir_ / "in.sock").string(), (dir_ / "out.sock").string()};
  auto p = Process::Spawn(spec);
  ASSERT_TRUE(p.ok()) << p.error().Text();
  // The log line proves the bootstrap ran; then one interrupt stops it.
  const fs::path log = dir_ / "logs/p.log";
  for (int i = 0; i < 200 && ReadAll(log).find("Starting vmware plugin...") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(ReadAll(log).find("Starting vmware plugin..."), std::string::npos) << ReadAll(log);
  (*p)->Signal(SIGINT);
  auto status = (*p)->Wait(std::chrono::seconds(20));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->Success()) << status->ToString();
  std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} \S+ VMWARE-PLUGIN [0-9a-f-]{36} main/entry\.cc:\d+: INFO   Starting vmware plugin\.\.\.)");
  std::string text = ReadAll(log);
  std::string first = text.substr(0, text.find('\n'));
  EXPECT_TRUE(std::regex_match(first, line)) << first;
}

TEST_F(StartupTest, ShutdownRequestStopsThePlugin) {
  std::ofstream(dir_ / "cfg.json") << "{}";
  const fs::path in = dir_ / "in.sock";
  ProcessSpec spec;
  spec.argv = {binary_.string(), (dir_ / "cfg.json").string(), (dir_ / "p.log").string(),
               in.string(), (dir_ / "out.sock").string()};
  auto p = Process::Spawn(spec);
  ASSERT_TRUE(p.ok()) << p.error().Text();
  for (int i = 0; i < 200 && !fs::exists(in); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(in)) << ReadAll(dir_ / "p.log");
  EXPECT_EQ(fs::status(in).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // An unknown path is refused and the plugin keeps running.
  ProcessSpec send;
  send.argv = {VMWP_AGENT_CORE_STUB, "send", "--socket", in.string(), "--path", "/nowhere"};
  auto unknown = testsupport::RunCommand(send, std::chrono::seconds(20));
  ASSERT_TRUE(unknown.ok());
  EXPECT_NE(unknown->out.find("404"), std::string::npos) << unknown->out;

  send.argv = {VMWP_AGENT_CORE_STUB, "send", "--socket", in.string(), "--path", "/vmware/shutdown"};
  auto shutdown = testsupport::RunCommand(send, std::chrono::seconds(20));
  ASSERT_TRUE(shutdown.ok());
  EXPECT_TRUE(shutdown->status.Success()) << shutdown->out << shutdown->err;

  auto status = (*p)->Wait(std::chrono::seconds(20));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->Success()) << status->ToString();
  EXPECT_FALSE(fs::exists(in));  // the socket is removed on the way out
}

}  // namespace
}  // namespace vmwp::main
