// `vmware_agent_plugin check` run as a process, from a folder laid out as
// the install lays it out: the binary with the counter file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace vmwp {
namespace {

namespace fs = std::filesystem;
using testsupport::Process;
using testsupport::ProcessSpec;

class CheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path examples = fs::path(VMWP_SOURCE) / "examples";
    std::error_code ec;
    fs::create_hard_link(VMWP_PLUGIN_BINARY, Plugin(), ec);
    if (ec) fs::copy_file(VMWP_PLUGIN_BINARY, Plugin(), ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(examples / "vmware_perf_counter_cfg.json",
                  dir_.path() / "vmware_perf_counter_cfg.json");
    fs::copy_file(examples / "vmware_agent_plugin_cfg.json", dir_.path() / "example.json");
    // Some kinds on and the others left out, as a deploy that wants only
    // those writes it (the demo's configuration does so).
    std::ofstream(dir_.path() / "partial.json")
        << R"({"broadcastInterval": {"hostsInfo": "30s", "services": "1m"}})";
  }

  fs::path Plugin() const { return dir_.path() / "vmware_agent_plugin"; }

  struct Run {
    int code;
    std::string out;
  };
  // Returns a value, so it cannot use ASSERT macros; a process that fails to start, or a failed
  // wait, is recorded as a test failure and gives the code -1. The wait is limited to 30 seconds.
  Run Check(std::vector<std::string> args) {
    ProcessSpec spec;
    spec.argv = {Plugin().string(), "check"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    auto p = Process::Spawn(spec);
    EXPECT_TRUE(p.ok()) << p.error().Text();
    if (!p.ok()) return {-1, ""};
    auto status = (*p)->Wait(std::chrono::seconds(30));
    EXPECT_TRUE(status.ok());
    EXPECT_TRUE(status.ok() && status->exited);
    return {status.ok() ? status->code : -1, (*p)->Stdout()};
  }

  // GoogleTest builds a new fixture for each test, so a test may delete or add files here without
  // affecting another.
  testsupport::TempDir dir_{"vmwp-check-command"};
};

TEST_F(CheckCommandTest, ExitStatusAndFindings) {
  std::ofstream(dir_.path() / "bad.json")
      << R"({"broadcastInterval": {"hostsInfo": "soon"}, "watchdog": {"pingIntervall": "5s"}})";
  const std::string bad = (dir_.path() / "bad.json").string();
  const std::string example = (dir_.path() / "example.json").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> lines;  // each must be a line of the output
  };
  const std::string partial = (dir_.path() / "partial.json").string();
  const Case cases[] = {
      {{example}, 0, {example + ": no problems"}},
      {{"--strict", example}, 0, {example + ": no problems"}},
      {{partial},
       0,
       {"note: kind relations is disabled: broadcastInterval has no entry for it",
        partial + ": no problems (11 notes)"}},
      {{partial, "--strict"},
       1,
       {"note: kind relations is disabled: broadcastInterval has no entry for it",
        partial + ": no problems (11 notes); --strict counts the notes"}},
      {{bad},
       1,
       {R"(problem: unknown key "watchdog.pingIntervall" is ignored; did you mean "watchdog.pingInterval"?)",
        R"(problem: broadcastInterval.hostsInfo "soon" is not a duration; kind hostsInfo runs every 10m0s (the default))",
        "note: kind relations is disabled: broadcastInterval has no entry for it",
        bad + ": 2 problems, 12 notes"}},
      {{"--strict", "--strict", example},
       1,
       {"usage: vmware_agent_plugin check [--strict] [--hosts FILE] [CONFIG]"}},
      {{(dir_.path() / "absent.json").string()},
       1,
       {(dir_.path() / "absent.json").string() + ": 1 problem"}},
      {{example, "extra"},
       1,
       {"usage: vmware_agent_plugin check [--strict] [--hosts FILE] [CONFIG]"}},
  };
  for (const Case& c : cases) {
    const Run r = Check(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    for (const std::string& line : c.lines) {
      EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                            << r.out;
    }
  }
  // The check writes no log beside the executable.
  EXPECT_FALSE(fs::exists(dir_.path() / "vmware_agent_plugin.log"));
}

TEST_F(CheckCommandTest, ReadsTheCounterFileBesideTheExecutable) {
  // The example passes without problems while this file is present, so the exit status 1 below is
  // due to its removal.
  fs::remove(dir_.path() / "vmware_perf_counter_cfg.json");
  const Run r = Check({(dir_.path() / "example.json").string()});
  EXPECT_EQ(r.code, 1);
  // The match stops after "(open " because the text that follows gives the reason for the failure.
  EXPECT_NE(r.out.find("problem: counter file " +
                       (dir_.path() / "vmware_perf_counter_cfg.json").string() +
                       " cannot be read (open "),
            std::string::npos)
      << r.out;
}

// The build puts the counter file beside its binary, where the installed
// plugin has it: the shipped example passes as it is in the build folder.
TEST_F(CheckCommandTest, TheBuildsOwnBinaryFindsTheCounterFile) {
  ProcessSpec spec;
  spec.argv = {VMWP_PLUGIN_BINARY, "check", (dir_.path() / "example.json").string()};
  auto p = Process::Spawn(spec);
  ASSERT_TRUE(p.ok()) << p.error().Text();
  auto status = (*p)->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.ok() && status->exited);
  EXPECT_EQ(status->code, 0) << (*p)->Stdout();
}

}  // namespace
}  // namespace vmwp
