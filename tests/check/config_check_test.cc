/*
 * Runs CheckConfiguration on configurations written to a temporary folder and compares the whole,
 * ordered list of findings with the expected one. A Fixture lays out that folder: the
 * configuration, a symlink that plays the executable and, if wanted, the counter file next to the
 * link's target. The table test writes paths as placeholders, because the folder is known only
 * once its fixture exists, and fills them in before it writes the configuration and compares. The
 * remaining tests cover a configuration that does not load, a value from the environment, and the
 * shipped examples.
 */
#include "check/config_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/temp_dir.h"

namespace vmwp::check {

// Failures show the findings as text.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << (f.severity == Finding::kProblem ? "problem: " : "note: ") << f.text;
}

namespace {

namespace fs = std::filesystem;

// Every kind with an interval: a configuration that runs them all.
const char* const kAllKinds =
    R"("broadcastInterval": {"hostsInfo": "5m", "vcenterInfo": "10m", "performance": "1m",
       "services": "5m", "events": "1m", "sensors": "5m", "datastores": "5m", "asset": "1h",
       "systemstate": "5m", "hostsInventory": "30m", "relations": "15m",
       "hostsPerformance": "5m", "genericperformancecounterinfo": "5m"})";

// One known counter and one misspelt one. A case that gets as far as reading this file therefore
// ends with the "did you mean" note, which shows that the earlier findings did not stop the check.
const char* const kGoodCounters =
    R"({"performancePaths": [{"type": "host", "path": {"object": "cpu", "counter": "usage.average"}},
                            {"type": "host", "path": {"object": "mem", "counter": "usgae.average"}}]})";

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// a check can read it. A file that exists already is replaced, which the tests use to swap
// cfg.json.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A folder with the configuration, a link standing for the executable and,
// when given, the counter file beside the executable's target.
class Fixture {
 public:
  // bin has to exist before the counter file can be written into it. The executable itself is not
  // created, so the link dangles, and the check has to work out its folder without needing the
  // target to exist.
  Fixture(const std::string& config, const std::optional<std::string>& counters) {
    Write(dir_.path() / "cfg.json", config);
    fs::create_directory(dir_.path() / "bin");
    fs::create_symlink(dir_.path() / "bin" / "vmware_agent_plugin", dir_.path() / "exe");
    if (counters) Write(CounterFile(), *counters);
  }
  // Passes the link, not its target, as the executable. The counter file lies in bin and not
  // beside the link, so it is found only if the check resolves the link.
  std::vector<Finding> Check() const {
    return CheckConfiguration({dir_.Child("cfg.json"), dir_.Child("exe")});
  }
  std::string Dir() const { return dir_.path().string(); }
  std::string CounterFile() const {
    return (dir_.path() / "bin" / "vmware_perf_counter_cfg.json").string();
  }

 private:
  testsupport::TempDir dir_{"vmwp-check"};
};

// An expected finding that makes HasProblems true for its list.
Finding P(std::string text) {
  return {Finding::kProblem, std::move(text)};
}
// An expected finding that leaves HasProblems false when the list holds nothing worse.
Finding N(std::string text) {
  return {Finding::kNote, std::move(text)};
}

// Gives one note per kind in the order passed. Findings are compared as an ordered list, so
// callers have to name the kinds in the order in which the check reports them.
std::vector<Finding> Disabled(std::initializer_list<const char*> kinds) {
  std::vector<Finding> out;
  for (const char* k : kinds) {
    out.push_back(
        N(std::string("kind ") + k + " is disabled: broadcastInterval has no entry for it"));
  }
  return out;
}

// Compares complete lists, so a finding too many, one missing or two swapped fail a case just as a
// wrong text does. To add a case, expect the findings in the check's own order, not in that of the
// JSON: the logLevel problem comes first although the key is written last.
TEST(ConfigCheckTest, FindsWhatAStartWouldIgnoreOrReplace) {
  // $DIR stands for the fixture's folder, $COUNTERS for its counter file.
  struct Case {
    const char* name;
    std::string config;
    // nullopt leaves the counter file out, which gives another finding than a file that is there
    // but names no usable counter.
    std::optional<std::string> counters;
    std::vector<Finding> expected;
  };
  // A std::string, because the cases join it to literals with +, which does not work on two
  // character pointers.
  const std::string allKinds = kAllKinds;
  // Fine points the cases pin down: keys match in any capitals and blanks around a level are
  // accepted, but the kinds within broadcastInterval have to match exactly. A suggestion appears
  // only when a known name is near, so "zzzzzz" gets none. An empty text is not a duration, while
  // "0" without a unit is one and is refused as zero. The counter file is looked at only for kinds
  // that are on and read it.
  const Case cases[] = {
      {"clean, keys in other capitals",
       "{" + allKinds + R"(, "LOGLEVEL": " debug ",
        "Watchdog": {"PINGINTERVAL": "5s"}})",
       kGoodCounters,
       {N("counter mem.usgae.average in $COUNTERS is not one an ESXi host offers; did you mean "
          "mem.usage.average?")}},
      {"unknown keys with and without a near one",
       "{" + allKinds + R"(, "logLevl": "INFO", "watchdog": {"pingIntervall": "5s"},
        "brokerPath": {"service": "/s", "sevrice": "/s"}, "zzzzzz": 1})",
       kGoodCounters,
       {P(R"(unknown key "logLevl" is ignored; did you mean "logLevel"?)"),
        P(R"(unknown key "watchdog.pingIntervall" is ignored; did you mean "watchdog.pingInterval"?)"),
        P(R"(unknown key "brokerPath.sevrice" is ignored; did you mean "brokerPath.service"?)"),
        P(R"(unknown key "zzzzzz" is ignored)"),
        N("counter mem.usgae.average in $COUNTERS is not one an ESXi host offers; did you mean "
          "mem.usage.average?")}},
      {"durations that fall back or are not positive",
       R"({"broadcastInterval": {"hostsInfo": "5 minutes", "vcenterInfo": "0s", "performance": "-1m",
          "services": "5m", "events": "1m", "sensors": "5m", "datastores": "5m", "asset": "1h",
          "systemstate": "5m", "hostsInventory": "30m", "relations": "15m",
          "hostsPerformance": "5m", "genericperformancecounterinfo": ""},
          "watchdog": {"pingInterval": "abc", "maxAttemptInterval": "0"},
          "reconnectMaxInterval": "ten minutes", "logLevel": "verbose"})",
       kGoodCounters,
       {P(R"(logLevel "verbose" is not a level (OFF, FATAL, ERROR, WARN, INFO, DEBUG, TRACE); INFO applies)"),
        P(R"(broadcastInterval.hostsInfo "5 minutes" is not a duration; kind hostsInfo runs every 10m0s (the default))"),
        P(R"(broadcastInterval.vcenterInfo "0s" is zero or negative; kind vcenterInfo runs every 10m0s (the default))"),
        P(R"(broadcastInterval.performance "-1m" is zero or negative; kind performance runs every 10m0s (the default))"),
        P(R"(broadcastInterval.genericperformancecounterinfo "" is not a duration; kind genericperformancecounterinfo runs every 10m0s (the default))"),
        P(R"(watchdog.pingInterval "abc" is not a duration; the heartbeat period is 10s (the default))"),
        P(R"(watchdog.maxAttemptInterval "0" is zero or negative; the longest heartbeat back-off is 1m0s (the default))"),
        P(R"(reconnectMaxInterval "ten minutes" is not a duration; the longest wait between reconnection passes is 10m0s (the default))"),
        N("counter mem.usgae.average in $COUNTERS is not one an ESXi host offers; did you mean "
          "mem.usage.average?")}},
      {"disabled kinds and a kind in the wrong capitals",
       R"({"broadcastInterval": {"hostsInfo": "5m", "Services": "5m"}})", std::nullopt,
       [] {
         // The misspelt kind shows up twice: here as an unknown name, and below as "services"
         // being disabled, since an ignored entry gives the real kind no interval.
         std::vector<Finding> v{P(
             R"(broadcastInterval names no kind "Services"; it is ignored (did you mean "services"?))")};
         // vmPerformance is not in this list although the configuration lacks it too: the check
         // gives no note when that kind has no entry.
         for (const Finding& f :
              Disabled({"vcenterInfo", "performance", "services", "events", "sensors", "datastores",
                        "asset", "systemstate", "hostsInventory", "relations", "hostsPerformance",
                        "genericperformancecounterinfo"})) {
           v.push_back(f);
         }
         return v;
       }()},
      {"CA file that cannot be read",
       "{" + allKinds + R"(, "tlsCAFile": "$DIR/missing.pem"})",
       kGoodCounters,
       {P("cannot read the CA file $DIR/missing.pem: no vSphere endpoint can be verified, so none "
          "can be reached"),
        N("counter mem.usgae.average in $COUNTERS is not one an ESXi host offers; did you mean "
          "mem.usage.average?")}},
      {"CA file without a certificate",
       "{" + allKinds + R"(, "tlsCAFile": "$DIR/cfg.json"})",
       kGoodCounters,
       {P("no PEM certificate in the CA file $DIR/cfg.json: no vSphere endpoint can be verified, "
          "so none can be reached"),
        N("counter mem.usgae.average in $COUNTERS is not one an ESXi host offers; did you mean "
          "mem.usage.average?")}},
      {"verification off: the CA file is not read",
       "{" + allKinds + R"(, "insecureSkipVerify": true, "tlsCAFile": "$DIR/missing.pem"})",
       kGoodCounters,
       {N("insecureSkipVerify is set: certificates of the vSphere endpoints are not verified"),
        N("counter mem.usgae.average in $COUNTERS is not one an ESXi host offers; did you mean "
          "mem.usage.average?")}},
      {"counter file missing",
       "{" + allKinds + "}",
       std::nullopt,
       {P("counter file $COUNTERS cannot be read (open $COUNTERS: no such file or directory); kind "
          "genericperformancecounterinfo fails every run with ERROR-PERF-CONFIG-FILE (the plugin "
          "reads it beside its executable, where the package, the install and the build put "
          "it)")}},
      {"counter file with no usable entry",
       "{" + allKinds + "}",
       R"({"performancePaths": [{"path": {"object": "cpu", "counter": ""}}]})",
       {P("counter file $COUNTERS names no counter (an entry needs both object and counter); kind "
          "genericperformancecounterinfo sends records without data")}},
      {"counter file naming no known counter",
       "{" + allKinds + "}",
       R"({"performancePaths": [{"path": {"object": "gadget", "counter": "zorp.latest"}}]})",
       {N("counter gadget.zorp.latest in $COUNTERS is not one an ESXi host offers"),
        P("counter file $COUNTERS names no counter an ESXi host offers; kind "
          "genericperformancecounterinfo sends records without data")}},
      {"counter file not needed when its kind is off",
       R"({"broadcastInterval": {"hostsInfo": "5m", "vcenterInfo": "10m", "performance": "1m",
          "services": "5m", "events": "1m", "sensors": "5m", "datastores": "5m", "asset": "1h",
          "systemstate": "5m", "hostsInventory": "30m", "relations": "15m",
          "hostsPerformance": "5m"}})",
       std::nullopt, Disabled({"genericperformancecounterinfo"})},
      // The VM kind reads its own list of the file, the host list not.
      {"VM counters in their own list",
       R"({"broadcastInterval": {"hostsInfo": "5m", "vcenterInfo": "10m", "performance": "1m",
          "services": "5m", "events": "1m", "sensors": "5m", "datastores": "5m", "asset": "1h",
          "systemstate": "5m", "hostsInventory": "30m", "relations": "15m",
          "hostsPerformance": "5m", "vmPerformance": "5m"}})",
       R"({"performancePaths": [{"path": {"object": "gadget", "counter": "zorp.latest"}}],
           "vmPerformancePaths": [{"path": {"object": "cpu", "counter": "ready.summation"}},
                                  {"path": {"object": "cpu", "counter": "redy.summation"}}]})",
       {N("kind genericperformancecounterinfo is disabled: broadcastInterval has no entry for it"),
        N("counter cpu.redy.summation in $COUNTERS is not one an ESXi host offers; did you mean "
          "cpu.ready.summation?")}},
      {"VM kind on, its list missing",
       R"({"broadcastInterval": {"hostsInfo": "5m", "vcenterInfo": "10m", "performance": "1m",
          "services": "5m", "events": "1m", "sensors": "5m", "datastores": "5m", "asset": "1h",
          "systemstate": "5m", "hostsInventory": "30m", "relations": "15m",
          "hostsPerformance": "5m", "genericperformancecounterinfo": "5m",
          "vmPerformance": "5m"}})",
       R"({"performancePaths": [{"path": {"object": "cpu", "counter": "usage.average"}}]})",
       {P("counter file $COUNTERS names no counter (an entry needs both object and counter); kind "
          "vmPerformance sends records without data")}},
  };
  for (const Case& c : cases) {
    // The fixture starts with an empty configuration, because its folder has to exist before the
    // placeholders can be replaced. The real text is written below, ahead of the first check.
    Fixture fx("", c.counters);
    auto expand = [&](std::string s) {
      for (auto [from, to] : {std::pair<std::string, std::string>{"$COUNTERS", fx.CounterFile()},
                              {"$DIR", fx.Dir()}}) {
        // Searches from the start after each replacement, so it ends only if the inserted path
        // does not contain the placeholder itself. The finding for a missing counter file names
        // $COUNTERS twice and takes two rounds.
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
      }
      return s;
    };
    Write(fs::path(fx.Dir()) / "cfg.json", expand(c.config));
    std::vector<Finding> expected;
    for (const Finding& f : c.expected) expected.push_back({f.severity, expand(f.text)});
    EXPECT_EQ(fx.Check(), expected) << c.name;
    // HasProblems has to agree with the severities: the case with verification off has two notes
    // and must give false, while one problem among notes must give true.
    EXPECT_EQ(HasProblems(fx.Check()),
              std::any_of(expected.begin(), expected.end(),
                          [](const Finding& f) { return f.severity == Finding::kProblem; }))
        << c.name;
  }
}

// Covers JSON that is cut short, a bare null, and a text where a size is expected. The counter
// file holds a misspelt counter, so a list of exactly one finding shows that the check ends there
// and does not go on to the counters.
TEST(ConfigCheckTest, AConfigurationThatDoesNotLoadIsTheOnlyFinding) {
  for (const char* text : {"{\"logLevel\": ", "null", "{\"maxLogFileSizeInMB\": \"big\"}"}) {
    Fixture fx(text, kGoodCounters);
    const std::vector<Finding> found = fx.Check();
    ASSERT_EQ(found.size(), 1u) << text;
    EXPECT_EQ(found[0].severity, Finding::kProblem);
    // With position 0, rfind tries the start of the text alone, so 0 means that the text begins
    // with this prefix. The loader's own reason after it is left open.
    EXPECT_EQ(found[0].text.rfind("the configuration " + fx.Dir() +
                                      "/cfg.json cannot be loaded, so the plugin would not start: ",
                                  0),
              0u)
        << found[0].text;
  }
}

// The variable supplies watchdog.pingInterval, which the file leaves unset, and the finding names
// the configuration key rather than the variable.
TEST(ConfigCheckTest, TheEnvironmentCountsAsAtStart) {
  Fixture fx("{" + std::string(kAllKinds) + "}", kGoodCounters);
  ::setenv("VMWP_WATCHDOG_PING_TIMEOUT", "often", 1);
  const std::vector<Finding> found = fx.Check();
  ::unsetenv("VMWP_WATCHDOG_PING_TIMEOUT");
  // The variable is unset by now, so leaving the test here cannot carry it into a later one.
  // Without this check an empty list would make found[0] invalid.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(
      found[0],
      P(R"(watchdog.pingInterval "often" is not a duration; the heartbeat period is 10s (the default))"));
}

// What the package ships passes the check as it is.
TEST(ConfigCheckTest, TheShippedExamplesHaveNoProblems) {
  const char* source = std::getenv("VMWP_SOURCE_DIR");
  // Stops before a path is built from a null pointer.
  ASSERT_NE(source, nullptr);
  const fs::path examples = fs::path(source) / "examples";
  std::ifstream cfg(examples / "vmware_agent_plugin_cfg.json");
  std::ifstream counters(examples / "vmware_perf_counter_cfg.json");
  Fixture fx(std::string(std::istreambuf_iterator<char>(cfg), {}),
             std::string(std::istreambuf_iterator<char>(counters), {}));
  // Stricter than the test's name: an empty list rules out notes as well, so the examples may not
  // leave out a kind that would be noted as disabled, nor name an unknown counter.
  EXPECT_EQ(fx.Check(), std::vector<Finding>{});
  // With the opt-in VM kind on as well.
  std::ifstream again(examples / "vmware_agent_plugin_cfg.json");
  // Opened afresh, because the first stream has been read to its end.
  std::string text(std::istreambuf_iterator<char>(again), {});
  // 22 is the length of the text searched for, from the opening quote to the brace. If the example
  // were spaced differently, find would return npos and replace would throw std::out_of_range.
  text.replace(text.find("\"broadcastInterval\": {"), 22,
               "\"broadcastInterval\": {\"vmPerformance\": \"5m\",");
  Write(fs::path(fx.Dir()) / "cfg.json", text);
  // This holds only if the shipped counter file has a list for VMs too, as the kind reports a
  // problem when its list is missing.
  EXPECT_EQ(fx.Check(), std::vector<Finding>{});
}

}  // namespace
}  // namespace vmwp::check
