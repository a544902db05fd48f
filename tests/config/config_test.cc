/*
 * Exercises loading of the configuration record end to end: defaults, JSON file values, overrides
 * from environment variables, and the exact error texts on bad input. Table rows pass through one
 * runner, which writes the row's file, sets its variables, calls Load and then checks either the
 * record or the error. The variables must be in place before Load and are put back before the next
 * row starts. The remaining tests cover path cleaning and the parsing of duration text with its
 * fallbacks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "config/holder.h"
#include "config/load.h"
#include "support/temp_dir.h"

namespace vmwp::config {
namespace {

using namespace std::chrono_literals;

// Sets variables for one case and puts the previous values back afterwards.
class ScopedEnv {
 public:
  // Saves each old value just before overwriting it. Expects a name at most once per list: a
  // second entry would save the value set by the first one, and the destructor restores from front
  // to back.
  explicit ScopedEnv(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [k, v] : vars) {
      // getenv returns a pointer into the environment, which a later setenv may invalidate, so the
      // text is copied into a std::string before the variable is changed.
      const char* old = std::getenv(k.c_str());
      saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_) {
      // An unset variable has to be removed, not set to empty text: Load treats an empty variable
      // as a value, which clears a text field and makes a number or boolean fail.
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }

 private:
  // Holds nullopt for a name that was not set at all, as distinct from one set to empty text.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The members are public because RunCases is a free function and calls Write through a pointer to
// the fixture.
class LoadTest : public ::testing::Test {
 public:
  // Reuses one file name and truncates it, so each call replaces the content of the previous case.
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is returned.
  std::string Write(const std::string& content) {
    std::string path = (dir_ / "cfg.json").string();
    std::ofstream(path, std::ios::trunc) << content;
    return path;
  }

  testsupport::TempDir tmp_{"vmwp-config"};
  // Initialised from tmp_, so it must stay declared after it; members are initialised in
  // declaration order.
  const std::filesystem::path dir_ = tmp_.path();
};

struct Case {
  std::string name;
  // Raw content for cfg.json, not a path; it may be empty or malformed on purpose.
  std::string file;
  std::vector<std::pair<std::string, std::string>> env;
  // Checks the loaded record; unset when the load must fail.
  std::function<void(const Config&)> check;
  std::string error = {};  // expected error text when `check` is unset
};

// Must return void for the ASSERT macros to work. A failed ASSERT here leaves this function, so
// the later rows of that table do not run, whereas one inside a check callback only ends that
// callback.
void RunCases(LoadTest* t, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = t->Write(c.file);
    // Scoped to the loop body, so the variables stay set through Load and the checks and are
    // restored before the next row.
    ScopedEnv env(c.env);
    auto got = Load(path);
    if (c.check) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      ASSERT_NE(*got, nullptr);
      // A successful Load also publishes its result: the holder must hand out the very same
      // object, not an equal copy.
      EXPECT_EQ(got->get(), Holder().Get().get());
      c.check(**got);
    } else {
      ASSERT_FALSE(got.ok());
      // A row without error text only demands that loading fails, as with the empty file, and
      // leaves the wording open.
      if (!c.error.empty()) {
        EXPECT_EQ(got.error().Text(), c.error);
      }
    }
  }
}

// These rows set no variables and ScopedEnv clears none, so they expect a process environment
// without VMWP_ names that would override the fields checked.
TEST_F(LoadTest, File) {
  RunCases(
      this,
      {
          {"empty object gives the defaults",
           "{}",
           {},
           [](const Config& c) {
             EXPECT_EQ(c.WebFunctionName, "GetVmwareHosts");
             EXPECT_EQ(c.ProviderName, "VmwareHostsDetails");
             EXPECT_EQ(c.WebFunctionCallAttempt, 2);
             EXPECT_TRUE(c.EnableRealTimeEvent);
             EXPECT_TRUE(c.BroadcastInterval.empty());
             EXPECT_EQ(c.PluginPath.Hosts, "/vmware/hosts");
             EXPECT_EQ(c.PluginPath.GenericPerf, "/vmware/generic_performance_counter");
             EXPECT_EQ(c.PluginPath.Status, "/vmware/status");
             EXPECT_EQ(c.PluginPath.ReloadConfig, "");
             EXPECT_EQ(c.AgentPath.Data, "/vmware/data");
             EXPECT_EQ(c.AgentPath.WebFunction, "/vmware/webfunction");
             EXPECT_EQ(c.BrokerPath.Heartbeat, "/heartbeat");
             EXPECT_EQ(c.BrokerPath.Vmware, "/vmware");
             EXPECT_EQ(c.SnapshotInterval.HostInfo, 0);
             // A missing level stays distinguishable from one that was given.
             EXPECT_FALSE(c.LogLevel.IsSet());
             EXPECT_FALSE(c.InsecureSkipVerify);
             EXPECT_EQ(c.TLSCAFile, "");
             EXPECT_EQ(c.HostsInfo, nullptr);
           }},
          {"log level matched ignoring case and blanks",
           R"({"logLevel": " debug "})",
           {},
           [](const Config& c) { EXPECT_EQ(c.LogLevel, logger::kDebug); }},
          {"unknown log level is INFO",
           R"({"logLevel": "chatty"})",
           {},
           [](const Config& c) { EXPECT_EQ(c.LogLevel.Effective(), logger::kInfo); }},
          {"keys ignore case",
           R"({"WebFunctionName": "Other", "AGENTPATH": {"Data": "/d"}})",
           {},
           [](const Config& c) {
             EXPECT_EQ(c.WebFunctionName, "Other");
             EXPECT_EQ(c.AgentPath.Data, "/d");
             // A nested object replaces only the keys it names; Heartbeat was not in the file and
             // keeps its default.
             EXPECT_EQ(c.AgentPath.Heartbeat, "/vmware/heartbeat");
           }},
          {"whole record",
           R"({"broadcastInterval": {"hostsInfo": "1m", "services": "30s"},
          "connectRetryCount": 3, "maxLogFileSizeInMB": 50, "oldLogFileToKeep": 1,
          "enableRealTimeEvent": false, "snapshotIntervalInSecond": {"hostsInfo": 300},
          "watchdog": {"pingInterval": "5s"}, "insecureSkipVerify": true,
          "tlsCAFile": "/etc/ca.pem", "unknown": [1, 2]})",
           {},
           [](const Config& c) {
             EXPECT_EQ(c.BroadcastInterval.at("hostsInfo").str(), "1m");
             EXPECT_EQ(c.BroadcastInterval.size(), 2u);
             EXPECT_EQ(c.ConnectRetryCount, 3u);
             // The JSON key is maxLogFileSizeInMB, so key and field names differ here; the unknown
             // key in the same file is skipped without an error.
             EXPECT_EQ(c.LogMaxFileSize, 50);
             EXPECT_EQ(c.LogKeepOldFiles, 1);
             EXPECT_FALSE(c.EnableRealTimeEvent);
             // A number from the file is stored as written, 300 here, while the same kind of field
             // set from the environment ends up in nanoseconds.
             EXPECT_EQ(c.SnapshotInterval.HostInfo, 300);
             // The fallback differs from the file's 5s, so a result of 5s proves that the text was
             // parsed.
             EXPECT_EQ(c.Watchdog.PingInterval.DurationDefault(10s), 5s);
             EXPECT_TRUE(c.InsecureSkipVerify);
             EXPECT_EQ(c.TLSCAFile, "/etc/ca.pem");
           }},
          {"unparseable duration loads and falls back at use",
           R"({"watchdog": {"pingInterval": "abc"}})",
           {},
           [](const Config& c) {
             // Loading keeps the text unparsed; bad text shows only when a duration is asked for,
             // and then the caller's fallback is used.
             EXPECT_EQ(c.Watchdog.PingInterval.str(), "abc");
             EXPECT_EQ(c.Watchdog.PingInterval.DurationDefault(10s), 10s);
           }},
          {"content after the first value is ignored",
           R"({"webFunctionName": "A"} {"webFunctionName": "B"} garbage)",
           {},
           [](const Config& c) { EXPECT_EQ(c.WebFunctionName, "A"); }},
          {"null leaves no record",
           "null",
           {},
           nullptr,
           "failed to read env vars: no configuration record to fill (the file is null)"},
          {"empty file", "", {}, nullptr},
          {"syntax error", R"({"webFunctionName": )", {}, nullptr},
          {"wrong type",
           R"({"connectRetryCount": "3"})",
           {},
           nullptr,
           "json: cannot unmarshal string into field connectRetryCount of type uint64"},
          {"negative unsigned", R"({"connectRetryCount": -1})", {}, nullptr},
          {"fractional snapshot interval",
           R"({"snapshotIntervalInSecond": {"hostsInfo": 1.5}})",
           {},
           nullptr,
           "json: cannot unmarshal number 1.5 into field snapshotIntervalInSecond.hostsInfo of "
           "type int64"},
          {"duration text must be a string", R"({"requestTimeout": 5})", {}, nullptr},
      });
}

// Variables are applied over the file's values. A variable that cannot be converted fails the
// whole load, with the variable and the field named in the error. The out-of-range row uses
// 9223372036854775808, which is one more than the largest int64.
TEST_F(LoadTest, Environment) {
  // Sets one nested and one top-level field, so a row can show either an override or a file value
  // left alone.
  const std::string file = R"({"agentPath": {"data": "/from/file"}, "webFunctionName": "W"})";
  RunCases(
      this,
      {
          {"explicit name overrides the file",
           file,
           {{"VMWP_AGENT_DATA_PATH", "/from/env"}},
           [](const Config& c) { EXPECT_EQ(c.AgentPath.Data, "/from/env"); }},
          {"prefixed explicit name wins",
           file,
           {{"VMWP_AGENT_DATA_PATH", "/plain"},
            {"VMWP_AGENTPATH_VMWP_AGENT_DATA_PATH", "/prefixed"}},
           [](const Config& c) { EXPECT_EQ(c.AgentPath.Data, "/prefixed"); }},
          {"derived names from field names",
           file,
           {{"VMWP_AGENTPATH_REGISTRATION", "/reg"},
            {"VMWP_PLUGINPATH_GENERICPERF", "/gp"},
            {"VMWP_PLUGINPATH_STATUS", "/st"},
            {"VMWP_BROKERPATH_GENERICPERFBROKER", "/gpb"},
            {"VMWP_HOSTS_PATH", "/hosts"},
            {"VMWP_WATCHDOG_PING_TIMEOUT", "7s"},
            {"VMWP_RECONNECTMAXINTERVAL", "2m"},
            {"VMWP_LOGFILE", "x.log"},
            {"VMWP_INSECURESKIPVERIFY", "true"},
            {"VMWP_TLSCAFILE", "/ca.pem"}},
           [](const Config& c) {
             // The derived name is VMWP_, the outer field and the inner field in capitals, joined
             // by underscores: AgentPath.Registration gives VMWP_AGENTPATH_REGISTRATION.
             EXPECT_EQ(c.AgentPath.Registration, "/reg");
             EXPECT_EQ(c.PluginPath.GenericPerf, "/gp");
             EXPECT_EQ(c.PluginPath.Status, "/st");
             EXPECT_EQ(c.BrokerPath.GenericPerfBroker, "/gpb");
             EXPECT_EQ(c.PluginPath.Hosts, "/hosts");
             // Filled by VMWP_WATCHDOG_PING_TIMEOUT, a name that does not follow from the field
             // name.
             EXPECT_EQ(c.Watchdog.PingInterval.str(), "7s");
             EXPECT_EQ(c.ReconnectMaxInterval.str(), "2m");
             EXPECT_EQ(c.LogFile, "x.log");
             EXPECT_TRUE(c.InsecureSkipVerify);
             EXPECT_EQ(c.TLSCAFile, "/ca.pem");
           }},
          {"JSON keys are not environment names",
           file,
           {{"VMWP_SCRIPTTIMEOUT", "1s"}, {"VMWP_AGENTPATH_DATA", "/no"}},
           [](const Config& c) {
             EXPECT_EQ(c.ExecutionTimeout.str(), "");
             // Data answers to its explicit name VMWP_AGENT_DATA_PATH, so the name built from its
             // path, VMWP_AGENTPATH_DATA, has no effect and the file's value stays.
             EXPECT_EQ(c.AgentPath.Data, "/from/file");
           }},
          {"empty text empties a text field",
           file,
           {{"VMWP_WEBFUNCTIONNAME", ""}},
           [](const Config& c) { EXPECT_EQ(c.WebFunctionName, ""); }},
          {"log level never from the environment",
           file,
           {{"VMWP_LOGLEVEL", "DEBUG"}},
           [](const Config& c) { EXPECT_FALSE(c.LogLevel.IsSet()); }},
          {"integer bases",
           file,
           {{"VMWP_CONNECTRETRYCOUNT", "0x1F"},
            {"VMWP_LOGMAXFILESIZE", "017"},
            {"VMWP_LOGKEEPOLDFILES", "0b101"},
            {"VMWP_WEBFUNCTIONCALLATTEMPT", "-0o7"}},
           [](const Config& c) {
             // The prefix picks the base: 0x1F is 16 + 15 = 31, 017 is octal 8 + 7 = 15, 0b101 is
             // 4 + 1 = 5, and a sign may precede the prefix. The leading zero is also why 08 fails
             // further down.
             EXPECT_EQ(c.ConnectRetryCount, 31u);
             EXPECT_EQ(c.LogMaxFileSize, 15);
             EXPECT_EQ(c.LogKeepOldFiles, 5);
             EXPECT_EQ(c.WebFunctionCallAttempt, -7);
           }},
          {"digit separators",
           file,
           {{"VMWP_LOGMAXFILESIZE", "1_000"}},
           [](const Config& c) { EXPECT_EQ(c.LogMaxFileSize, 1000); }},
          {"booleans",
           file,
           {{"VMWP_ENABLEREALTIMEEVENT", "F"}, {"VMWP_ENABLESECDESCONNAMEDPIPE", "True"}},
           [](const Config& c) {
             EXPECT_FALSE(c.EnableRealTimeEvent);
             EXPECT_TRUE(c.EnableSecDescOnNamedPipe);
           }},
          {"snapshot interval as duration text in nanoseconds",
           file,
           {{"VMWP_SNAPSHOTINTERVAL_HOSTINFO", "5m"}, {"VMWP_SNAPSHOTINTERVAL_SERVICE", "1.5s"}},
           [](const Config& c) {
             // 5m is 300 seconds times 1,000,000,000. The environment needs a unit here, so a bare
             // 300 is refused in a later row.
             EXPECT_EQ(c.SnapshotInterval.HostInfo, 300'000'000'000);
             EXPECT_EQ(c.SnapshotInterval.Service, 1'500'000'000);
           }},
          {"broadcast intervals replace the map",
           R"({"broadcastInterval": {"events": "1h"}})",
           {{"VMWP_BROADCASTINTERVAL", "hostsInfo:1m,services:30s"}},
           [](const Config& c) {
             // Merging with the file's events entry would give three items; two show that the
             // variable replaces the whole map.
             ASSERT_EQ(c.BroadcastInterval.size(), 2u);
             EXPECT_EQ(c.BroadcastInterval.at("hostsInfo").str(), "1m");
             EXPECT_EQ(c.BroadcastInterval.at("services").str(), "30s");
           }},
          {"empty number fails",
           file,
           {{"VMWP_LOGMAXFILESIZE", ""}},
           nullptr,
           "failed to read env vars: assigning VMWP_LOGMAXFILESIZE to LogMaxFileSize: converting "
           "'' "
           "to type int64: strconv.ParseInt: parsing \"\": invalid syntax"},
          {"empty boolean fails", file, {{"VMWP_INSECURESKIPVERIFY", ""}}, nullptr},
          {"bad boolean fails",
           file,
           {{"VMWP_ENABLEREALTIMEEVENT", "yes"}},
           nullptr,
           "failed to read env vars: assigning VMWP_ENABLEREALTIMEEVENT to EnableRealTimeEvent: "
           "converting 'yes' to type bool: strconv.ParseBool: parsing \"yes\": invalid syntax"},
          {"negative unsigned fails", file, {{"VMWP_CONNECTRETRYCOUNT", "-1"}}, nullptr},
          {"bad octal digit fails", file, {{"VMWP_LOGMAXFILESIZE", "08"}}, nullptr},
          {"misplaced separator fails", file, {{"VMWP_LOGMAXFILESIZE", "1__0"}}, nullptr},
          {"out of range fails",
           file,
           {{"VMWP_LOGMAXFILESIZE", "9223372036854775808"}},
           nullptr,
           "failed to read env vars: assigning VMWP_LOGMAXFILESIZE to LogMaxFileSize: converting "
           "'9223372036854775808' to type int64: strconv.ParseInt: parsing "
           "\"9223372036854775808\": value out of range"},
          {"map item with two colons fails",
           file,
           {{"VMWP_BROADCASTINTERVAL", "a:1s:2s"}},
           nullptr,
           "failed to read env vars: assigning VMWP_BROADCASTINTERVAL to BroadcastInterval: "
           "converting 'a:1s:2s' to type map: invalid map item: \"a:1s:2s\""},
          {"map item without colon fails", file, {{"VMWP_BROADCASTINTERVAL", "a:1s,b"}}, nullptr},
          {"snapshot interval without unit fails",
           file,
           {{"VMWP_SNAPSHOTINTERVAL_DATASTORE", "300"}},
           nullptr},
      });
}

TEST_F(LoadTest, PathIsCleanedAndReadErrorsPassUnchanged) {
  Write(R"({"webFunctionName": "clean"})");
  // The test creates no sub directory, so opening this text as it stands would fail on Linux; it
  // loads because the path is reduced to cfg.json in the directory first.
  std::string messy = dir_.string() + "//./sub/../cfg.json";
  auto got = Load(messy);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ((*got)->WebFunctionName, "clean");

  auto missing = Load(dir_.string() + "/none.json");
  ASSERT_FALSE(missing.ok());
  // The open error arrives without the "failed to read env vars" prefix that errors from the
  // environment step carry.
  EXPECT_EQ(missing.error().Text(),
            "open " + dir_.string() + "/none.json: no such file or directory");
}

// Works on the text alone, without looking at the file system. In a/../../b the first .. cancels a
// and the second has nothing left to cancel, so it stays and gives ../b; in /../a it is dropped,
// as nothing lies above the root.
TEST(CleanPathTest, Lexical) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {"a//b", "a/b"},
      {"./a/./b/", "a/b"},
      {"a/b/../c", "a/c"},
      {"../a", "../a"},
      {"/../a", "/a"},
      {"a/..", "."},
      {"/", "/"},
      {"a/../../b", "../b"},
      {"cfg.json", "cfg.json"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(DurationStringTest, DurationAndDefault) {
  const struct {
    std::string text;
    // Unset means the text must not parse. 10 is refused for lack of a unit, while 0 is accepted
    // without one.
    std::optional<std::chrono::nanoseconds> want;
  } cases[] = {
      {"10s", 10s}, {"300ms", 300ms},   {"1.5h", 90min},       {"2h45m", 165min},    {"-1m", -1min},
      {"0", 0s},    {"", std::nullopt}, {"abc", std::nullopt}, {"10", std::nullopt},
  };
  for (const auto& c : cases) {
    DurationString d(c.text);
    auto got = d.Duration();
    EXPECT_EQ(got.ok(), c.want.has_value()) << c.text;
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
    // Falls back only when parsing fails, so 0 and -1m come back as they are.
    EXPECT_EQ(d.DurationDefault(60s), c.want.value_or(60s)) << c.text;
    // PositiveOr is stricter: 0 and -1m parse, yet both give the 60s fallback.
    const bool positive = c.want && *c.want > 0s;
    EXPECT_EQ(d.PositiveOr(60s), positive ? *c.want : 60s) << c.text;
  }
}

}  // namespace
}  // namespace vmwp::config
