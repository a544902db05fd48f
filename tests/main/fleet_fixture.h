// The fleet fixtures shared by the end-to-end tests: the plugin binary with
// the agent-core and decipher stand-ins, the vSphere simulator behind HTTPS
// fronts, and helpers that read what reached the agent core.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "support/eventually.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/shipped_counters.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "support/vcsim.h"
#include "vsphere_front/front.h"

namespace vmwp::main::e2e {

using testsupport::ReadAll;

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Process;
using testsupport::ProcessSpec;
using testsupport::Vcsim;
using testsupport::VcsimOptions;
using tools::VsphereFront;
using tools::VsphereFrontOptions;
using Clock = std::chrono::steady_clock;

// The simulator accepts only this user and password. Characters that need
// percent-encoding in a URL make sure the plugin builds its URLs right.
inline constexpr char kUser[] = "e2e-user";
inline constexpr char kPassword[] = "Pa55:w@rd/e2e-secret";

inline constexpr char kHeartbeatPath[] = "/vmware/heartbeat";
inline constexpr char kRegistrationPath[] = "/vmware/registration";
inline constexpr char kDataPath[] = "/vmware/data";

// Classic kind -> the monitoring group type of its records.
inline const std::map<std::string, std::string> kClassicKinds = {
    {"performance", "VMWarePerformance"},
    {"services", "VMWareServices"},
    {"events", "VMWareEvent"},
    {"sensors", "VMWareSensor"},
    {"datastores", "VMWareDatastore"}};
// Kind -> its key in the configuration's brokerPath block.
inline const std::map<std::string, std::string> kBrokerFields = {
    {"performance", "performance"},
    {"services", "service"},
    {"events", "event"},
    {"sensors", "sensor"},
    {"datastores", "datastore"},
    {"asset", "asset"},
    {"systemstate", "systemstate"},
    {"hostsInventory", "hostsInventory"},
    {"relations", "relations"},
    {"hostsPerformance", "hostsPerformance"},
    {"genericperformancecounterinfo", "performanceCounterBrokerPath"},
    {"vmPerformance", "vmPerformance"}};
// The collector-based kinds, by their broadcastInterval key.
inline const std::vector<std::string> kCollectorKinds = {
    "asset",     "systemstate",      "hostsInventory",
    "relations", "hostsPerformance", "genericperformancecounterinfo"};

using CounterSet = std::set<std::pair<std::string, std::string>>;

// The VM counters the shipped counter file lists.
inline CounterSet ShippedVmCounterSet() {
  CounterSet set;
  for (const auto& counter : testsupport::ShippedVmCounters()) set.insert(counter);
  return set;
}

// A counter file naming these (object, counter) pairs of host counters and,
// when given, of VM counters.
inline std::string CounterFile(const CounterSet& counters, const CounterSet& vmCounters = {}) {
  auto list = [](const CounterSet& set, const char* type) {
    json paths = json::array();
    for (const auto& [object, counter] : set) {
      paths.push_back(
          {{"type", type},
           {"path",
            {{"object", object}, {"counter", counter}, {"instance", "*"}, {"datatype", "int64"}}}});
    }
    return paths;
  };
  json file = {{"performancePaths", list(counters, "host")}};
  if (!vmCounters.empty()) file["vmPerformancePaths"] = list(vmCounters, "vm");
  return file.dump();
}

// The plugin under test: this build's, or the one named by VMWP_PLUGIN (the
// package check runs the installed binary through these scenarios).
inline fs::path PluginBinary() {
  const char* named = std::getenv("VMWP_PLUGIN");
  return named != nullptr && *named != '\0' ? fs::path(named) : fs::path(VMWP_PLUGIN_BINARY);
}

// Seconds between the arrival of two recorded messages.
inline double SecondsBetween(const json& earlier, const json& later) {
  auto parse = [](const std::string& t) {
    std::tm tm{};
    double frac = 0;
    strptime(t.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (auto dot = t.find('.'); dot != std::string::npos) frac = std::stod("0" + t.substr(dot, 7));
    return static_cast<double>(timegm(&tm)) + frac;
  };
  return parse(later.value("time", "")) - parse(earlier.value("time", ""));
}

// The message headers the plugin itself sets (the transport adds others).
inline std::map<std::string, std::string> LumoraHeaders(const json& record) {
  std::map<std::string, std::string> out;
  auto headers = record.find("headers");
  if (headers == record.end() || !headers->is_object()) return out;
  for (auto it = headers->begin(); it != headers->end(); ++it) {
    const std::string& name = it.key();
    if ((name.rfind("Lumora-", 0) == 0 || name == "X-Request-Id") && it->is_string()) {
      out[name] = it->get<std::string>();
    }
  }
  return out;
}

inline std::string Header(const json& record, const std::string& name) {
  const auto& headers = record.value("headers", json::object());
  auto it = headers.find(name);
  return it != headers.end() && it->is_string() ? it->get<std::string>() : "";
}

// What has reached the agent core, by kind: "heartbeat", "registration",
// "hostsInfo", "vcenterInfo", "hostStatus", the classic and collector kinds
// by their broker path, anything else by its path. Each record counts once;
// `seen` keeps the (kind, host UUID) pairs. The record file is read on from
// where the last Update stopped, so a poll costs only what arrived since.
struct Arrivals {
  std::streamoff offset = 0;
  std::set<std::pair<std::string, std::string>> seen;
  std::map<std::string, std::size_t> records;

  void Update(const fs::path& file) {
    ReadOn(file, offset, [&](const std::string& kind, const std::string& host) {
      ++records[kind];
      seen.emplace(kind, host);
    });
  }
  bool Has(const std::string& kind, const std::string& host) const {
    return seen.count({kind, host}) != 0;
  }

  // Hands `take` the kind and host (the vCenter's id for vcenterInfo) of
  // each whole record of `file` after `offset`, and moves `offset` past them.
  template <class Take>
  static void ReadOn(const fs::path& file, std::streamoff& offset, Take&& take) {
    std::ifstream in(file);
    in.seekg(offset);
    for (std::string line; std::getline(in, line) && !in.eof();) {
      offset = in.tellg();
      auto r = json::parse(line, nullptr, false);
      if (r.is_discarded()) continue;
      const std::string kind = KindOf(r);
      take(kind, kind == "vcenterInfo" ? Header(r, "Lumora-Vcenter-Id")
                                       : Header(r, "Lumora-Esxi-Host-Id"));
    }
  }

  static std::string KindOf(const json& r) {
    const std::string path = r.value("path", "");
    if (path == kHeartbeatPath) {
      return Header(r, "Lumora-Communication-Method") == "POST" ? "heartbeat" : "deregistration";
    }
    if (path == kRegistrationPath) return "registration";
    if (path != kDataPath) return path;
    const std::string broker = Header(r, "Lumora-Plugin-Broker-Path");
    if (!Header(r, "Lumora-Vcenter-Id").empty()) return "vcenterInfo";
    if (broker.rfind("/broker/", 0) == 0) return broker.substr(8);
    const json& body = r.value("body", json::object());
    if (body.is_object() && body.contains("Message")) return "hostStatus";
    return "hostsInfo";
  }
};

inline bool IsHeartbeat(const json& r, const std::string& uuid) {
  return r.value("path", "") == kHeartbeatPath &&
         Header(r, "Lumora-Communication-Method") == "POST" &&
         Header(r, "Lumora-Esxi-Host-Id") == uuid;
}
inline bool IsDeregistration(const json& r, const std::string& uuid) {
  return r.value("path", "") == kHeartbeatPath &&
         Header(r, "Lumora-Communication-Method") == "DELETE" &&
         Header(r, "Lumora-Esxi-Host-Id") == uuid;
}
inline bool IsRegistration(const json& r, const std::string& uuid) {
  return r.value("path", "") == kRegistrationPath && Header(r, "Lumora-Esxi-Host-Id") == uuid;
}

// The plugin works in periods of a fraction of a second; outages and
// rebuilds take a few of them.
inline bool Eventually(const std::function<bool()>& condition) {
  return testsupport::Eventually(condition, std::chrono::seconds(60),
                                 std::chrono::milliseconds(100));
}

struct HostEntry {
  std::string uuid;
  std::string address;
  std::string regID;
  std::string vcenterIP;
};

class FleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tls = testsupport::LoadTestTls();
    ASSERT_TRUE(tls.ok()) << tls.error().Text();
    tls_ = *tls;
    // Short periods so that a run takes about a minute.
    std::ofstream(dir_ / "cfg.json") << R"({"logLevel": "debug",)"
                                     << R"("watchdog": {"pingInterval": "400ms", )"
                                     << R"("maxAttemptInterval": "1s"},)"
                                     << R"("reconnectMaxInterval": "2s",)"
                                     << R"("tlsCAFile": ")" << tls->ca_file << R"("})";
  }

  void TearDown() override {
    if (plugin_) {
      plugin_->Signal(SIGINT);
      auto status = plugin_->Wait(std::chrono::seconds(40));
      EXPECT_TRUE(status.ok() && status->Success())
          << (status.ok() ? status->ToString() : status.error().Text()) << "\n"
          << plugin_->Stderr();
    }
    plugin_.reset();
    core_.reset();
    decipher_.reset();
    KeepGoldenRecords();
    if (HasFailure()) tmp_.Keep();
  }

  // With VMWP_GOLDEN_DIR set, the scenario's record file is kept there as
  // <Suite>.<Test>.jsonl, for scripts/golden.sh to compare what the agent
  // core received across builds. The agent core has stopped by now, so
  // the file is complete.
  void KeepGoldenRecords() const {
    const char* golden = std::getenv("VMWP_GOLDEN_DIR");
    if (golden == nullptr || *golden == '\0') return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path target =
        fs::path(golden) / (std::string(test->test_suite_name()) + "." + test->name() + ".jsonl");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // A scenario whose agent core never started received nothing: an empty file says so.
    if (fs::exists(dir_ / "records.jsonl")) {
      fs::copy_file(dir_ / "records.jsonl", target, fs::copy_options::overwrite_existing, ec);
    } else {
      std::ofstream(target).flush();
    }
    EXPECT_FALSE(ec) << "keeping the records in " << target << ": " << ec.message();
  }

  void WriteHosts(const std::vector<HostEntry>& hosts) {
    json list = json::array();
    for (const auto& h : hosts) {
      list.push_back({{"regID", h.regID},
                      {"address", h.address},
                      {"username", kUser},
                      {"password", password_},
                      {"uuid", h.uuid},
                      {"guid", "guid-" + h.uuid},
                      {"targetIPs", json::array()},
                      {"vcenterIP", h.vcenterIP},
                      {"KeyName", "key-" + h.uuid}});
    }
    std::ofstream(dir_ / "hosts.json.new") << list.dump();
    fs::rename(dir_ / "hosts.json.new", dir_ / "hosts.json");
  }

  void StartCore(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {VMWP_AGENT_CORE_STUB,
                                     "serve",
                                     "--channel",
                                     (dir_ / "out.sock").string(),
                                     "--record",
                                     (dir_ / "records.jsonl").string(),
                                     "--hosts",
                                     (dir_ / "hosts.json").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    core_ = testsupport::StartListening(argv);
    ASSERT_TRUE(core_);
  }

  // Starts the plugin, and the decipher stand-in unless it runs already.
  void StartPlugin() {
    if (!decipher_) decipher_ = testsupport::StartListening({VMWP_DECIPHER_STUB});
    ASSERT_TRUE(decipher_);
    ProcessSpec spec;
    spec.argv = launcher_;
    for (const fs::path& arg :
         {plugin_binary_, plugin_config_, log_, dir_ / "in.sock", dir_ / "out.sock"}) {
      spec.argv.push_back(arg.string());
    }
    auto p = Process::Spawn(spec);
    ASSERT_TRUE(p.ok()) << p.error().Text();
    plugin_ = std::move(p).value();
  }

  // The plugin reads its counter file beside its executable: a hard link
  // to the built binary in the test's folder (a copy where links cannot
  // be made) gives it a folder of its own.
  fs::path UsePrivatePluginBinary() {
    std::error_code ec;
    fs::create_directories(dir_ / "bin", ec);
    const fs::path linked = dir_ / "bin" / PluginBinary().filename();
    fs::create_hard_link(PluginBinary(), linked, ec);
    if (ec) fs::copy_file(PluginBinary(), linked, ec);
    EXPECT_FALSE(ec) << ec.message();
    plugin_binary_ = linked;
    return dir_ / "bin" / "vmware_perf_counter_cfg.json";
  }

  // Short intervals for the classic data kinds.
  static const std::map<std::string, std::string>& ClassicIntervals() {
    static const std::map<std::string, std::string> intervals = {
        {"hostsInfo", "1s"}, {"vcenterInfo", "2s"}, {"performance", "2s"}, {"services", "1s"},
        {"events", "2s"},    {"sensors", "2s"},     {"datastores", "1s"}};
    return intervals;
  }

  // The kinds to broadcast (kind -> interval; the others are off), and
  // broker paths for every kind.
  void WriteBroadcastConfig(
      const std::map<std::string, std::string>& intervals = ClassicIntervals()) {
    json cfg = json::parse(ReadAll(dir_ / "cfg.json"));
    cfg["broadcastInterval"] = intervals;
    json broker = json::object();
    for (const auto& [kind, field] : kBrokerFields) broker[field] = "/broker/" + kind;
    cfg["brokerPath"] = broker;
    cfg["snapshotIntervalInSecond"] = {{"hostsInfo", 8}, {"services", 8}, {"datastore", 8}};
    std::ofstream(dir_ / "cfg.json") << cfg.dump();
  }

  // Data messages of a classic kind for a host, in arrival order.
  std::vector<json> DataOf(const std::string& kind, const std::string& uuid) const {
    return RecordsWhere([&](const json& r) {
      return r.value("path", "") == kDataPath && Header(r, "Lumora-Esxi-Host-Id") == uuid &&
             Header(r, "Lumora-Plugin-Broker-Path") == "/broker/" + kind;
    });
  }
  // How many data messages of a classic kind for a host the agent core
  // answered with `status`.
  std::size_t Answered(const std::string& kind, const std::string& uuid, int status = 200) const {
    std::size_t n = 0;
    for (const json& r : DataOf(kind, uuid)) n += r.value("status", 0) == status ? 1 : 0;
    return n;
  }
  // Host info of a managed host. A run that meets a rebuild of the hosts
  // may not find the host among the managed ones and sends its record with
  // empty identity headers: those are left out.
  std::vector<json> HostInfoOf(const HostEntry& h) const {
    return RecordsWhere([&](const json& r) {
      return r.value("path", "") == kDataPath && Header(r, "Lumora-Esxi-Host-Id") == h.uuid &&
             Header(r, "Lumora-Ipaddress") == h.address &&
             !r.value("headers", json::object()).contains("Lumora-Plugin-Broker-Path");
    });
  }
  std::vector<json> VCenterInfoOf(const std::string& uuid) const {
    return RecordsWhere([&](const json& r) {
      return r.value("path", "") == kDataPath && Header(r, "Lumora-Vcenter-Id") == uuid;
    });
  }

  // The transaction identifiers of the runs of `kind`, in order.
  std::vector<std::string> RunIDs(const std::string& kind) const {
    std::vector<std::string> ids;
    std::istringstream log(ReadAll(log_));
    const std::string mark = "Genrating new transation ID ";
    for (std::string line; std::getline(log, line);) {
      const auto at = line.find(mark);
      if (at == std::string::npos || !line.ends_with(" for " + kind)) continue;
      ids.push_back(line.substr(at + mark.size(), 36));
    }
    return ids;
  }
  // How many runs later the second message was sent than the first; -1 when
  // either run is not in `runs`.
  static int RunsBetween(const std::vector<std::string>& runs, const json& first,
                         const json& second) {
    auto index = [&](const json& r) {
      auto it = std::find(runs.begin(), runs.end(), Header(r, "X-Request-Id"));
      return it == runs.end() ? -1 : static_cast<int>(it - runs.begin());
    };
    const int a = index(first), b = index(second);
    return a < 0 || b < 0 ? -1 : b - a;
  }

  // Runs the stand-in's client against a socket.
  runtime::Result<testsupport::RunResult> RunSend(const fs::path& socket, const std::string& path,
                                                  const std::string& body = "") {
    ProcessSpec spec;
    spec.argv = {VMWP_AGENT_CORE_STUB, "send", "--socket", socket.string(), "--path", path};
    if (!body.empty()) {
      spec.argv.push_back("--body");
      spec.argv.push_back(body);
    }
    return testsupport::RunCommand(spec, std::chrono::seconds(20));
  }

  // True on a 2xx answer.
  bool Send(const fs::path& socket, const std::string& path, const std::string& body = "") {
    auto r = RunSend(socket, path, body);
    return r.ok() && r->status.Success();
  }

  // Sets (status 200: clears) the stand-in's answer for a path.
  bool SetCoreAnswer(const std::string& path, int status) {
    return Send(dir_ / "out.sock", "/_control/fail",
                json{{"path", path}, {"status", status}}.dump());
  }

  bool SendHostsUpdate() {
    // The request server's socket file appears at its bind, a moment before
    // the server listens: wait for an answer of any kind to a path nobody
    // serves, then send the update once.
    if (!Eventually([&] { return Answers(dir_ / "in.sock"); })) return false;
    return Send(dir_ / "in.sock", "/vmware/hostsUpdate");
  }

  // Whether a server answers on `socket` at all (a path nobody serves).
  bool Answers(const fs::path& socket) {
    auto r = RunSend(socket, "/nowhere");
    return r.ok() && r->out.rfind("status ", 0) == 0;
  }

  std::vector<json> Records() const {
    std::vector<json> out;
    std::ifstream in(dir_ / "records.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto r = json::parse(line, nullptr, false);
      if (!r.is_discarded()) out.push_back(std::move(r));
    }
    return out;
  }

  std::vector<json> RecordsWhere(const std::function<bool(const json&)>& match) const {
    std::vector<json> out;
    for (auto& r : Records()) {
      if (match(r)) out.push_back(std::move(r));
    }
    return out;
  }

  std::size_t Count(const std::function<bool(const json&)>& match) const {
    return RecordsWhere(match).size();
  }

  // Heartbeats of `uuid` answered 200.
  std::size_t GoodHeartbeats(const std::string& uuid) const {
    return Count(
        [&](const json& r) { return IsHeartbeat(r, uuid) && r.value("status", 0) == 200; });
  }

  // Waits for `more` further good heartbeats of every host.
  bool HeartbeatsGoOn(const std::vector<std::string>& uuids, std::size_t more = 3) {
    std::vector<std::size_t> before;
    for (const auto& u : uuids) before.push_back(GoodHeartbeats(u));
    return Eventually([&] {
      for (std::size_t i = 0; i < uuids.size(); ++i) {
        if (GoodHeartbeats(uuids[i]) < before[i] + more) return false;
      }
      return true;
    });
  }

  // The host status records of a host (by its configured address), in
  // arrival order.
  std::vector<json> Statuses(const std::string& hostname) const {
    return RecordsWhere([&](const json& r) {
      const json& body = r.value("body", json::object());
      return r.value("path", "") == kDataPath && body.is_object() && body.contains("Message") &&
             body["Message"].value("hostname", "") == hostname;
    });
  }

  std::size_t LogCount(const std::string& text) const {
    const std::string log = ReadAll(log_);
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // A host's heartbeats: the header set, and counters that run 0, 1, 2 (the
  // start-up rebuild gives the host a new heartbeat, which counts from 0
  // again).
  void ExpectHeartbeatsCount(const HostEntry& host) {
    auto counters = [&] {
      std::vector<std::string> out;
      for (const auto& r : RecordsWhere([&](const json& r) { return IsHeartbeat(r, host.uuid); })) {
        out.push_back(Header(r, "Lumora-Platform-Heartbeat-Counter"));
      }
      return out;
    };
    auto counted = [&] {
      const auto c = counters();
      for (std::size_t i = 0; i + 2 < c.size(); ++i) {
        if (c[i] == "0" && c[i + 1] == "1" && c[i + 2] == "2") return true;
      }
      return false;
    };
    EXPECT_TRUE(Eventually(counted)) << json(counters()).dump();
    for (const auto& r : RecordsWhere([&](const json& r) { return IsHeartbeat(r, host.uuid); })) {
      EXPECT_EQ(Header(r, "Lumora-Regid"), host.regID);
      EXPECT_EQ(Header(r, "Lumora-Ipaddress"), host.address);
      EXPECT_EQ(Header(r, "Lumora-Plugin-Force-Send"), "true");
      EXPECT_EQ(Header(r, "X-Request-Id").size(), 36u);
      EXPECT_EQ(r.value("body", json()), json("")) << r.dump();  // an empty text
    }
  }

  // Answers heartbeats with 401 until every host has registered again, then
  // 200. Each 401 starts one registration of its host.
  void ExpectRegistrationOn401(const std::vector<HostEntry>& hosts) {
    std::vector<std::size_t> before;
    for (const auto& h : hosts) {
      before.push_back(Count([&](const json& r) { return IsRegistration(r, h.uuid); }));
    }
    ASSERT_TRUE(SetCoreAnswer(kHeartbeatPath, 401));
    ASSERT_TRUE(Eventually([&] {
      for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (Count([&](const json& r) { return IsRegistration(r, hosts[i].uuid); }) <= before[i]) {
          return false;
        }
      }
      return true;
    })) << ReadAll(dir_ / "records.jsonl");
    ASSERT_TRUE(SetCoreAnswer(kHeartbeatPath, 200));
    // Registrations started by the last 401 answers may still be on their way:
    // each 401 answer must end in exactly one registration.
    const auto refusedFor = [&](const HostEntry& h) {
      return Count(
          [&](const json& r) { return IsHeartbeat(r, h.uuid) && r.value("status", 0) == 401; });
    };
    EXPECT_TRUE(Eventually([&] {
      for (const auto& h : hosts) {
        if (Count([&](const json& r) { return IsRegistration(r, h.uuid); }) != refusedFor(h)) {
          return false;
        }
      }
      return true;
    })) << ReadAll(dir_ / "records.jsonl");
    for (const auto& h : hosts) {
      const auto refused = refusedFor(h);
      const auto registrations =
          RecordsWhere([&](const json& r) { return IsRegistration(r, h.uuid); });
      EXPECT_EQ(registrations.size(), refused) << h.uuid;
      ASSERT_FALSE(registrations.empty());
      const json& last = registrations.back();
      EXPECT_EQ(Header(last, "Lumora-Ipaddress"), h.address);
      EXPECT_EQ(Header(last, "Lumora-Regid"), h.regID.empty() ? "0" : "");
      EXPECT_EQ(Header(last, "X-Request-Id").size(), 36u);
      const json& body = last.value("body", json::object());
      EXPECT_EQ(body.value("legacyRegID", ""), h.regID.empty() ? "0" : h.regID) << body.dump();
      EXPECT_EQ(body.value("vmHostUUID", ""), h.uuid);
      const json& sys = body.value("sysInfo", json::object());
      EXPECT_EQ(sys.value("virtualMachineIdentity", ""), h.uuid) << body.dump();
      EXPECT_EQ(sys.value("endpointType", ""), "Vmware-Esxi");
      EXPECT_FALSE(sys.value("hostName", "").empty());
      EXPECT_FALSE(sys.value("osVersion", "").empty());
      EXPECT_EQ(body.value("sysInfoAPI", json::object()).value("timestamp_utc", ""),
                "0001-01-01T00:00:00Z");
      EXPECT_EQ(body.value("thirdPartyAgentIdentifiers", json::object()).dump(),
                R"({"changed":false,"identifierErrors":null,"identifierValues":null})");
    }
  }

  // The password must not reach the log at any level, in clear or encoded.
  void ExpectNoPasswordInLog() {
    const std::string log = ReadAll(log_);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find("e2e-secret"), std::string::npos);
    // Nor the host list that carries it, however encoded.
    EXPECT_EQ(log.find("dev1:"), std::string::npos);
  }

  // A front with the test CA's server certificate, which names 127.0.0.1 to
  // 127.0.0.9, trusting the simulator's certificate from the same CA.
  VsphereFrontOptions FrontOptions() const {
    VsphereFrontOptions options;
    options.cert_file = tls_.cert_file;
    options.key_file = tls_.key_file;
    options.ca_file = tls_.ca_file;
    options.threads = front_threads_;
    return options;
  }

  testsupport::TestTls tls_;
  // Threads of each front (0: the library's default); the scale benchmark
  // runs thousands of fronts.
  int front_threads_ = 0;
  // The password the host list gives every host.
  std::string password_ = kPassword;
  testsupport::TempDir tmp_{"vmwp-fleet"};
  const fs::path dir_ = tmp_.path();
  fs::path log_ = fs::path();
  fs::path plugin_binary_ = PluginBinary();
  // The configuration file the plugin is given, and what runs it (empty: it
  // runs itself), for tests that change where and how it runs.
  fs::path plugin_config_ = dir_ / "cfg.json";
  std::vector<std::string> launcher_;
  std::unique_ptr<Process> core_;
  std::unique_ptr<Process> decipher_;
  std::unique_ptr<Process> plugin_;
};

// The TCP sockets of a process: socket inode ("socket:[N]") -> peer address
// as /proc/net/tcp writes it (hex IP:port).
inline std::map<std::string, std::string> TcpPeers(pid_t pid) {
  std::map<std::string, std::string> peers;
  std::ifstream tcp("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
        inode;
    peers["socket:[" + inode + "]"] = remote;
  }
  return peers;
}

// Threads and descriptors of a process. TCP connections are counted per peer
// apart from the rest: the HTTP clients keep a few idle connections per
// endpoint for reuse, and how many at a given moment is chance.
struct ProcessLevel {
  int threads = 0;
  int fds = 0;                             // all but TCP connections
  std::map<std::string, int> connections;  // per peer
  std::string described;                   // every descriptor and its target
  double rss_mb = 0;                       // resident memory
  double anon_mb = 0;                      // of it anonymous: heap and stacks
};

inline ProcessLevel Measure(pid_t pid) {
  ProcessLevel level;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) level.threads = std::stoi(line.substr(8));
    if (line.rfind("VmRSS:", 0) == 0) level.rss_mb = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("RssAnon:", 0) == 0) level.anon_mb = std::stod(line.substr(8)) / 1024.0;
  }
  const auto peers = TcpPeers(pid);
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code link_ec;
    std::string target = fs::read_symlink(it->path(), link_ec).string();
    auto peer = peers.find(target);
    if (peer != peers.end()) {
      ++level.connections[peer->second];
      target += " tcp peer " + peer->second;
    } else {
      ++level.fds;
    }
    level.described += it->path().filename().string() + " -> " + target + "\n";
  }
  return level;
}

// Resident memory of a process, in MB.
inline double RssMB(pid_t pid) {
  return Measure(pid).rss_mb;
}

// The lowest counts and memory over a few seconds: tasks that are just
// finishing (a heartbeat taking its stop signal, a session being logged out,
// a run of a kind) are not a leak.
inline ProcessLevel SettledLevel(pid_t pid) {
  ProcessLevel low = Measure(pid);
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ProcessLevel now = Measure(pid);
    low.threads = std::min(low.threads, now.threads);
    low.rss_mb = std::min(low.rss_mb, now.rss_mb);
    low.anon_mb = std::min(low.anon_mb, now.anon_mb);
    if (now.fds < low.fds) {
      low.fds = now.fds;
      low.described = std::move(now.described);
    }
    for (auto& [peer, n] : low.connections) {
      auto it = now.connections.find(peer);
      n = std::min(n, it == now.connections.end() ? 0 : it->second);
    }
  }
  return low;
}

// A vCenter whose hosts have the addresses 127.0.0.2 to 127.0.0.4 (unless a
// test names others), each with a front on port 443 answering its health
// probe.
class VCenterFleetTest : public FleetTest {
 protected:
  void SetUp() override {
    FleetTest::SetUp();
    if (HasFatalFailure()) return;
    log_ = dir_ / "logs/plugin.log";
    auto saved = testsupport::SaveInventoryWithHostAddresses(
        (dir_ / "inventory").string(), host_addresses_, edit_inventory_, inventory_flags_);
    ASSERT_TRUE(saved.ok()) << saved.error().Text();
    ASSERT_EQ(saved->size(), host_addresses_.size());
    if (edit_saved_inventory_) edit_saved_inventory_(dir_ / "inventory");
    if (HasFatalFailure()) return;
    VcsimOptions options;
    options.flags = {"-load", (dir_ / "inventory").string()};
    options.flags.insert(options.flags.end(), simulator_flags_.begin(), simulator_flags_.end());
    options.username = kUser;
    options.password = kPassword;
    auto sim = Vcsim::Start(options);
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    sim_ = std::move(sim).value();
    std::string vcenter = sim_->host_port();
    if (record_vcenter_requests_) {
      VsphereFrontOptions front = FrontOptions();
      front.backend = sim_->host_port();
      front.record_requests = true;
      auto started = VsphereFront::Start(front);
      ASSERT_TRUE(started.ok()) << started.error().Text();
      vcenter_front_ = std::move(started).value();
      vcenter = vcenter_front_->address();
    }
    for (const auto& h : *saved) {
      VsphereFrontOptions front = FrontOptions();
      front.listen_ip = h.address;
      front.listen_port = 443;
      front.backend = sim_->host_port();
      auto started = VsphereFront::Start(front);
      ASSERT_TRUE(started.ok()) << started.error().Text();
      fronts_.push_back(std::move(started).value());
      hosts_.push_back({h.uuid, h.address, "reg-" + h.address, vcenter});
    }
  }
  void TearDown() override {
    FleetTest::TearDown();
    // A failed test keeps the simulator's goroutines beside its log: Go
    // prints them all on SIGQUIT, which is how a simulator that stopped
    // answering is told from a plugin that stopped asking.
    if (HasFailure() && sim_ && sim_->pid() > 0 && !sim_->Signal(SIGQUIT)) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      std::ofstream(dir_ / "vcsim.stderr") << sim_->Stderr();
    }
    fronts_.clear();
    vcenter_front_.reset();
    sim_.reset();
  }

  struct GovcHost {
    std::string name;
    std::size_t vms = 0;
    std::set<std::string> datastores;
  };
  // What govc says about the simulator's host with hardware UUID `uuid`.
  GovcHost GovcHostOf(const std::string& uuid) const {
    GovcHost out;
    auto found = sim_->Govc({"find", "/", "-type", "h"});
    if (!found.ok()) return out;
    for (const auto& path : testsupport::Lines(found->out)) {
      auto id = sim_->Govc({"object.collect", "-s", path, "hardware.systemInfo.uuid"});
      if (!id.ok() || testsupport::Lines(id->out).empty() || testsupport::Lines(id->out)[0] != uuid)
        continue;
      out.name = path.substr(path.rfind('/') + 1);
      auto vms = sim_->Govc({"object.collect", "-s", path, "vm"});
      if (vms.ok() && !testsupport::Lines(vms->out).empty()) {
        const std::string refs = testsupport::Lines(vms->out)[0];
        out.vms = std::count(refs.begin(), refs.end(), ',') + 1;
      }
      auto ds = sim_->Govc({"ls", "-t", "Datastore", "/DC0/datastore"});
      // Every host of the default inventory sees the one local datastore.
      if (ds.ok()) {
        for (const auto& p : testsupport::Lines(ds->out))
          out.datastores.insert(p.substr(p.rfind('/') + 1));
      }
    }
    return out;
  }

  // The simulator's sessions (its session manager's list): all of them, and
  // the plugin's, known by their user agent. `listed` is false when govc
  // could not list them.
  struct SimulatorSessions {
    bool listed = false;
    int all = 0;
    int plugin = 0;
  };
  SimulatorSessions ListSessions() const {
    SimulatorSessions out;
    auto listed = sim_->Govc({"session.ls"});
    out.listed = listed.ok() && listed->status.Success();
    if (!out.listed) return out;
    const auto lines = testsupport::Lines(listed->out);
    // A header line, then one line per session.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      ++out.all;
      out.plugin += lines[i].find("vmwp-vim/") != std::string::npos ? 1 : 0;
    }
    return out;
  }

  // Every periodic kind by its broadcastInterval key.
  static std::vector<std::string> AllKinds() {
    std::vector<std::string> kinds = {"hostsInfo", "vcenterInfo"};
    for (const auto& [kind, type] : kClassicKinds) kinds.push_back(kind);
    for (const auto& kind : kCollectorKinds) kinds.push_back(kind);
    return kinds;
  }

  // The plugin as it runs in the field, for the benchmarks: the kinds of
  // `intervals` on them, real-time events on, the fixture's shortened
  // periods and debug log back to the plugin's defaults, a counter file of
  // two host counters and the shipped VM counters, and the agent core and
  // plugin started.
  void StartAsInTheField(const std::map<std::string, std::string>& intervals) {
    std::ofstream(UsePrivatePluginBinary())
        << CounterFile({{"cpu", "usage.average"}, {"mem", "usage.average"}}, ShippedVmCounterSet());
    WriteHosts(hosts_);
    WriteBroadcastConfig(intervals);
    json cfg = json::parse(ReadAll(dir_ / "cfg.json"));
    for (const char* shortened : {"logLevel", "watchdog", "reconnectMaxInterval"}) {
      cfg.erase(shortened);
    }
    cfg["enableRealTimeEvent"] = true;
    // The test certificate names only 127.0.0.1 to 127.0.0.9.
    cfg["insecureSkipVerify"] = true;
    std::ofstream(dir_ / "cfg.json") << cfg.dump();
    StartCore();
    StartPlugin();
  }

  void SetProbes(bool up) {
    for (auto& f : fronts_) f->SetProbeUp(up);
  }

  // The plugin's sessions on the simulator (govc's own session is left out).
  int PluginSessions() const {
    const SimulatorSessions sessions = ListSessions();
    EXPECT_TRUE(sessions.listed);
    return sessions.plugin;
  }

  // Set before SetUp by tests that need more than the default inventory:
  // govc changes before it is saved, and changes of the saved files.
  testsupport::InventoryEdit edit_inventory_;
  std::function<void(const fs::path&)> edit_saved_inventory_;
  // Reach the vCenter through a front that keeps the SOAP requests.
  bool record_vcenter_requests_ = false;
  // The hosts' addresses (each gets a front on port 443), the flags that
  // size the saved inventory, and further flags of the simulator serving it.
  std::vector<std::string> host_addresses_ = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  std::vector<std::string> inventory_flags_;
  std::vector<std::string> simulator_flags_;

  std::unique_ptr<Vcsim> sim_;
  std::vector<std::unique_ptr<VsphereFront>> fronts_;
  std::unique_ptr<VsphereFront> vcenter_front_;
  std::vector<HostEntry> hosts_;
};

// The vCenter reached through a front that keeps the SOAP requests.
class EventWindowsTest : public VCenterFleetTest {
 protected:
  EventWindowsTest() { record_vcenter_requests_ = true; }

  // The event queries of the events kind: those with a time range.
  std::vector<std::string> Windows() const {
    std::vector<std::string> out;
    for (auto& body : vcenter_front_->Requests("CreateCollectorForEvents")) {
      if (body.find("endTime>") != std::string::npos) out.push_back(std::move(body));
    }
    return out;
  }
};

// A direct ESXi connection through a front that forwards the SOAP traffic.
class EsxFleetTest : public FleetTest {
 protected:
  void SetUp() override {
    FleetTest::SetUp();
    if (HasFatalFailure()) return;
    log_ = dir_ / "plugin.log";
    VcsimOptions options;
    options.esx = true;
    options.flags = esx_flags_;
    options.username = kUser;
    options.password = kPassword;
    auto sim = Vcsim::Start(options);
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    sim_ = std::move(sim).value();
    VsphereFrontOptions front = FrontOptions();
    front.backend = sim_->host_port();
    auto started = VsphereFront::Start(front);
    ASSERT_TRUE(started.ok()) << started.error().Text();
    front_ = std::move(started).value();
    auto found = sim_->Govc({"find", "/", "-type", "h"});
    ASSERT_TRUE(found.ok() && found->status.Success());
    const std::string path = found->out.substr(0, found->out.find('\n'));
    auto uuid = sim_->Govc({"object.collect", "-s", path, "hardware.systemInfo.uuid"});
    ASSERT_TRUE(uuid.ok() && uuid->status.Success());
    host_.uuid = uuid->out.substr(0, uuid->out.find('\n'));
    host_.address = front_->address();
    ASSERT_FALSE(host_.uuid.empty());
  }
  void TearDown() override {
    FleetTest::TearDown();
    front_.reset();
    sim_.reset();
  }

  // Set before SetUp: flags that size the simulated host ({"-vm", "2000"}).
  std::vector<std::string> esx_flags_;
  std::unique_ptr<Vcsim> sim_;
  std::unique_ptr<VsphereFront> front_;
  HostEntry host_;  // no registration ID: the agent core is told "0"
};

}  // namespace vmwp::main::e2e
