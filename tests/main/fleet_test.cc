// The plugin binary running its fleet half end to end: the agent-core and
// decipher stand-ins, the vSphere simulator behind HTTPS fronts that answer
// the health probe, and what arrives at the agent core: registrations,
// heartbeats, de-registrations, through host-list updates and outages.
#include "main/fleet_fixture.h"

namespace vmwp::main {
namespace {

using namespace e2e;  // NOLINT: the fixtures and their helpers
using nlohmann::json;
namespace fs = std::filesystem;

TEST_F(VCenterFleetTest, RegistersHeartbeatsFollowsUpdatesAndSurvivesOutages) {
  const HostEntry& a = hosts_[0];
  const HostEntry& b = hosts_[1];
  const HostEntry& c = hosts_[2];
  WriteHosts({a, b});
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());

  // Heartbeats, then registration when the agent core answers 401.
  ExpectHeartbeatsCount(a);
  ExpectHeartbeatsCount(b);
  ExpectRegistrationOn401({a, b});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid, b.uuid}));

  // Host-list update: b leaves, c arrives.
  WriteHosts({a, c});
  ASSERT_TRUE(SendHostsUpdate());
  ASSERT_TRUE(Eventually([&] {
    return Count([&](const json& r) { return IsRegistration(r, c.uuid); }) >= 1;
  })) << ReadAll(log_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto removed = RecordsWhere([&](const json& r) { return IsDeregistration(r, b.uuid); });
  ASSERT_EQ(removed.size(), 1u) << ReadAll(dir_ / "records.jsonl");
  EXPECT_EQ(Header(removed[0], "Lumora-Agent-Delete-Source"), "UninstalledEndpoint");
  EXPECT_EQ(Header(removed[0], "Lumora-Ipaddress"), b.address);
  EXPECT_FALSE(Header(removed[0], "Lumora-Agent-Delete-Timestamp").empty());
  EXPECT_EQ(Count([&](const json& r) { return IsRegistration(r, c.uuid); }), 1u);
  EXPECT_EQ(Count([&](const json& r) { return IsDeregistration(r, a.uuid); }), 0u);
  EXPECT_EQ(Count([&](const json& r) { return IsDeregistration(r, c.uuid); }), 0u);
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid, c.uuid}));
  const auto bBeats = GoodHeartbeats(b.uuid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(GoodHeartbeats(b.uuid), bBeats) << "a removed host goes on heartbeating";

  // The simulator goes away (every session is lost) and comes back.
  const auto notActive = LogCount("is not active Error");
  ASSERT_FALSE(sim_->Stop());
  ASSERT_TRUE(Eventually([&] { return LogCount("is not active Error") > notActive; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_FALSE(sim_->Restart());
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid, c.uuid})) << ReadAll(log_);

  // The agent core is down for a while.
  core_->Signal(SIGINT);
  ASSERT_TRUE(core_->Wait(std::chrono::seconds(10)).ok());
  ASSERT_TRUE(Eventually([&] { return LogCount("did not reach the agent core") > 0; }))
      << ReadAll(log_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  StartCore();
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid, c.uuid})) << ReadAll(log_);

  // Ten updates and ten reconnection passes leave no thread or descriptor
  // behind: the level after the first of each is the level after the tenth.
  const pid_t pid = plugin_->pid();
  auto reconnectPass = [&] {
    const auto passes = LogCount("Trying to reconnect...");
    SetProbes(false);
    EXPECT_TRUE(Eventually([&] { return LogCount("Trying to reconnect...") > passes; }));
    SetProbes(true);
    EXPECT_TRUE(HeartbeatsGoOn({a.uuid, c.uuid}, 2));
  };
  auto update = [&] {
    const auto updates = LogCount("Updating hosts");
    const auto initialized = LogCount("Number of hosts initialized");
    EXPECT_TRUE(SendHostsUpdate());
    EXPECT_TRUE(Eventually([&] {
      return LogCount("Updating hosts") > updates &&
             LogCount("Number of hosts initialized") > initialized;
    }));
    EXPECT_TRUE(HeartbeatsGoOn({a.uuid, c.uuid}, 2));
  };
  update();
  reconnectPass();
  const ProcessLevel first = SettledLevel(pid);
  const int firstSessions = PluginSessions();
  EXPECT_GT(firstSessions, 0);
  for (int i = 1; i < 10; ++i) {
    update();
    reconnectPass();
    ASSERT_FALSE(HasFailure()) << "round " << i;
  }
  const ProcessLevel last = SettledLevel(pid);
  const int lastSessions = PluginSessions();
  std::cout << "threads " << first.threads << " then " << last.threads << ", descriptors "
            << first.fds << " then " << last.fds << ", sessions " << firstSessions << " then "
            << lastSessions << "\n";
  // A rebuild keeps the endpoints' and clients' sessions; the listeners'
  // generation that ends logs its own out.
  EXPECT_LE(lastSessions, firstSessions + 2);
  // A leak of one thread, descriptor, connection or session per rebuild
  // would add twenty. The slack covers the HTTP clients' pooled transfer handles: each
  // keeps a wake-up socket pair and its own idle connections, and the pool
  // grows to the largest number of probes that ever ran at once.
  EXPECT_LE(last.threads, first.threads + 2);
  EXPECT_LE(last.fds, first.fds + 6) << "first:\n"
                                     << first.described << "last:\n"
                                     << last.described;
  for (const auto& [peer, n] : last.connections) {
    EXPECT_LE(n, 6) << "connections to " << peer << "\n" << last.described;
  }
  // No further registration or de-registration: the host list did not change.
  EXPECT_EQ(Count([&](const json& r) { return IsRegistration(r, c.uuid); }), 1u);
  EXPECT_EQ(Count([&](const json& r) { return IsDeregistration(r, b.uuid); }), 1u);

  ExpectNoPasswordInLog();
}

// The data kinds on short intervals: every classic kind, host info and
// vCenter info reach the agent core for every host, unchanged services and
// host info wait for their snapshot interval, a refused record is sent again
// on the next run, and the checksum file survives a kill in a busy moment.
TEST_F(VCenterFleetTest, BroadcastsTheDataKindsOfEveryHost) {
  WriteBroadcastConfig();
  WriteHosts(hosts_);
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());

  for (const auto& [kind, type] : kClassicKinds) {
    for (const HostEntry& h : hosts_) {
      ASSERT_TRUE(Eventually([&] { return !DataOf(kind, h.uuid).empty(); }))
          << kind << " " << h.uuid << "\n"
          << ReadAll(log_);
      for (const json& r : DataOf(kind, h.uuid)) {
        EXPECT_EQ(LumoraHeaders(r), (std::map<std::string, std::string>{
                                        {"Lumora-Esxi-Host-Id", h.uuid},
                                        {"Lumora-Ipaddress", h.address},
                                        {"Lumora-Regid", h.regID},
                                        {"Lumora-Plugin-Broker-Path", "/broker/" + kind},
                                        {"X-Request-Id", Header(r, "X-Request-Id")}}))
            << r.dump();
        EXPECT_EQ(Header(r, "X-Request-Id").size(), 36u);
        const json& body = r.value("body", json::object());
        EXPECT_EQ(body.value("monitoringGroupType", ""), type) << r.dump();
        EXPECT_EQ(body.value("uuid", ""), h.uuid) << r.dump();
        EXPECT_EQ(body.value("ipAddress", ""), h.address) << r.dump();
      }
    }
  }

  // Host info and vCenter info against govc's view of the same inventory.
  // Their header maps name no request id; the agent-core client adds the
  // transaction's to every message.
  auto about = sim_->Govc({"about", "-json"});
  ASSERT_TRUE(about.ok() && about->status.Success());
  const json vc = json::parse(about->out)["About"];
  for (const HostEntry& h : hosts_) {
    SCOPED_TRACE(h.uuid);
    ASSERT_TRUE(Eventually([&] { return !HostInfoOf(h).empty(); }));
    ASSERT_TRUE(Eventually([&] { return !VCenterInfoOf(h.uuid).empty(); }));
    const json info = HostInfoOf(h).front();
    EXPECT_EQ(LumoraHeaders(info),
              (std::map<std::string, std::string>{{"Lumora-Esxi-Host-Id", h.uuid},
                                                  {"Lumora-Ipaddress", h.address},
                                                  {"Lumora-Regid", h.regID},
                                                  {"X-Request-Id", Header(info, "X-Request-Id")}}))
        << info.dump();
    const json& servers = info["body"];
    ASSERT_TRUE(servers.is_array() && servers.size() == 1u) << info.dump();
    const json& server = servers[0];
    EXPECT_EQ(server.value("uuid", ""), h.uuid);
    EXPECT_EQ(server.value("guid", ""), "guid-" + h.uuid);
    EXPECT_EQ(server.value("address", ""), h.address);
    EXPECT_EQ(server.value("isVCenter", false), true);
    ASSERT_EQ(server.value("hosts", json::array()).size(), 1u);
    const json& system = server["hosts"][0];
    const GovcHost g = GovcHostOf(h.uuid);
    EXPECT_EQ(system.value("details", json::object()).value("hostname", ""), g.name);
    EXPECT_EQ(system.value("virtualMachines", json::array()).size(), g.vms) << system.dump();

    const json vcInfo = VCenterInfoOf(h.uuid).front();
    EXPECT_EQ(LumoraHeaders(vcInfo), (std::map<std::string, std::string>{
                                         {"Lumora-Vcenter-Id", h.uuid},
                                         {"X-Request-Id", Header(vcInfo, "X-Request-Id")}}));
    const json& body = vcInfo["body"];
    EXPECT_EQ(body.value("name", ""), vc.value("Name", "-"));
    EXPECT_EQ(body.value("version", ""), vc.value("Version", "-"));
    EXPECT_EQ(body.value("build", ""), vc.value("Build", "-"));
    EXPECT_EQ(body.value("apiType", ""), "VirtualCenter");
    EXPECT_EQ(body.value("UUID", ""), vc.value("InstanceUuid", "-"));

    const json datastores = DataOf("datastores", h.uuid).front()["body"];
    std::set<std::string> names;
    for (const auto& d : datastores.value("dataStores", json::array())) names.insert(d["name"]);
    EXPECT_EQ(names, g.datastores) << datastores.dump();
  }

  // A kind without an interval never runs.
  EXPECT_EQ(LogCount("assetBroadcaster: undefined broadcast interval, broadcaster is disabled!"),
            1u);
  EXPECT_TRUE(DataOf("asset", hosts_[0].uuid).empty());

  // Unchanged services and host info wait for their snapshot interval (8 s):
  // runs in between send nothing. Performance goes out on every run.
  const HostEntry& a = hosts_[0];
  ASSERT_TRUE(Eventually(
      [&] { return DataOf("services", a.uuid).size() >= 3 && HostInfoOf(a).size() >= 3; }));
  for (const auto& [kind, sends] : {std::pair{std::string("services"), DataOf("services", a.uuid)},
                                    std::pair{std::string("hostsInfo"), HostInfoOf(a)}}) {
    const auto runs = RunIDs(kind);
    for (std::size_t i = 1; i < sends.size(); ++i) {
      EXPECT_GE(SecondsBetween(sends[i - 1], sends[i]), 7.5) << kind;
      EXPECT_GE(RunsBetween(runs, sends[i - 1], sends[i]), 2) << kind;
    }
  }
  const auto performance = DataOf("performance", a.uuid);
  ASSERT_GE(performance.size(), 2u);
  for (std::size_t i = 1; i < performance.size(); ++i) {
    EXPECT_EQ(RunsBetween(RunIDs("performance"), performance[i - 1], performance[i]), 1);
  }

  // The agent core refuses data: nothing is stored, and each run sends again.
  const fs::path store = dir_ / "platform_vmware_checksum_cfg.json";
  auto servicesEntry = [&] {
    const json file = json::parse(ReadAll(store), nullptr, false);
    return file.is_discarded() ? json()
                               : file.value("EsxiHostIP", json::object())
                                     .value(a.address, json::object())
                                     .value("VMWareServices", json());
  };
  ASSERT_FALSE(servicesEntry().is_null()) << ReadAll(store);
  const std::size_t before = DataOf("services", a.uuid).size();
  ASSERT_TRUE(SetCoreAnswer(kDataPath, 500));
  // The first refused send: any run that stored before it has ended.
  std::size_t first = 0;
  ASSERT_TRUE(Eventually([&] {
    const auto s = DataOf("services", a.uuid);
    for (std::size_t i = before; i < s.size(); ++i) {
      if (s[i].value("status", 0) == 500) {
        first = i;
        return true;
      }
    }
    return false;
  }));
  const json entry = servicesEntry();
  ASSERT_TRUE(Eventually([&] { return DataOf("services", a.uuid).size() >= first + 3; }));
  EXPECT_EQ(servicesEntry(), entry) << "a refused record was stored";
  ASSERT_TRUE(SetCoreAnswer(kDataPath, 200));
  const auto refused = DataOf("services", a.uuid);
  for (std::size_t i = first + 1; i < first + 3; ++i) {
    EXPECT_EQ(refused[i].value("status", 0), 500);
    EXPECT_EQ(RunsBetween(RunIDs("services"), refused[i - 1], refused[i]), 1)
        << "a refused record waited";
  }
  ASSERT_TRUE(Eventually([&] {
    const auto s = DataOf("services", a.uuid);
    return s.size() > refused.size() && s.back().value("status", 0) == 200;
  }));
  // The agent core has the record before the plugin has its answer and
  // stores the checksum.
  EXPECT_TRUE(Eventually([&] { return servicesEntry() != entry; })) << ReadAll(store);

  // Killed in a busy moment, the plugin leaves a whole checksum file.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  plugin_->Signal(SIGKILL);
  ASSERT_TRUE(plugin_->Wait(std::chrono::seconds(10)).ok());
  plugin_.reset();
  const json file = json::parse(ReadAll(store), nullptr, false);
  ASSERT_FALSE(file.is_discarded()) << ReadAll(store);
  for (const HostEntry& h : hosts_) {
    EXPECT_TRUE(file.value("EsxiHostIP", json::object()).contains(h.address)) << file.dump();
  }
}

TEST_F(EsxFleetTest, RegistersAndHeartbeatsThroughTheSoapFront) {
  WriteHosts({host_});
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  ExpectHeartbeatsCount(host_);
  ExpectRegistrationOn401({host_});
  ASSERT_TRUE(HeartbeatsGoOn({host_.uuid}));
  EXPECT_GT(front_->ProbeCount(), 3);
  // The status route tells the host's last registration.
  auto status = RunSend(dir_ / "in.sock", "/vmware/status");
  ASSERT_TRUE(status.ok()) << status.error().Text();
  const std::size_t body = status->out.find("\n\n");
  ASSERT_NE(body, std::string::npos) << status->out;
  const json whole = json::parse(status->out.substr(body + 2));
  // A host that answers, heartbeats taken, no kind configured: nothing
  // to be said against it.
  EXPECT_EQ(whole["health"], "ok") << whole.dump();
  EXPECT_EQ(whole["reasons"], json::array()) << whole.dump();
  const json host = whole["hosts"].at(0);
  EXPECT_EQ(host["uuid"], host_.uuid);
  EXPECT_EQ(host["state"], "poweredOn") << host.dump();
  EXPECT_EQ(host["registration"], "registered") << host.dump();
  EXPECT_EQ(host["registrationStatus"], 200) << host.dump();
  ExpectNoPasswordInLog();
}

// A direct ESXi host sends the classic kinds and host info, and no vCenter
// info. The simulator fails event queries in ESXi mode, so no events; and
// services and sensors pick the host system by the configured address,
// which behind this front (an address and a port) names no host system of
// the simulator, so none of those either.
TEST_F(EsxFleetTest, BroadcastsTheDataKindsOfADirectHost) {
  WriteBroadcastConfig();
  WriteHosts({host_});
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  for (const auto& [kind, type] : kClassicKinds) {
    if (kind == "events" || kind == "sensors" || kind == "services") continue;
    ASSERT_TRUE(Eventually([&] { return !DataOf(kind, host_.uuid).empty(); })) << kind;
    const json r = DataOf(kind, host_.uuid).front();
    EXPECT_EQ(Header(r, "Lumora-Ipaddress"), host_.address);
    EXPECT_EQ(Header(r, "Lumora-Plugin-Broker-Path"), "/broker/" + kind);
    const json& body = r["body"];
    EXPECT_EQ(body.value("monitoringGroupType", ""), type);
    EXPECT_EQ(body.value("isVCenter", true), false) << body.dump();
  }
  // The simulator's ESXi host reports another UUID in its host-to-guest
  // mapping than hardware.systemInfo.uuid, the UUID it is configured with;
  // a host system that names no managed host goes out with empty identity.
  auto hostInfo = [&] {
    return RecordsWhere([&](const json& r) {
      return r.value("path", "") == kDataPath &&
             !r.value("headers", json::object()).contains("Lumora-Plugin-Broker-Path") &&
             !r.value("headers", json::object()).contains("Lumora-Vcenter-Id");
    });
  };
  ASSERT_TRUE(Eventually([&] { return !hostInfo().empty(); }));
  const json server = hostInfo().front()["body"][0];
  EXPECT_EQ(server.value("uuid", ""), Header(hostInfo().front(), "Lumora-Esxi-Host-Id"));
  EXPECT_EQ(server.value("isVCenter", true), false);
  auto vms = sim_->Govc({"find", "/", "-type", "m"});
  ASSERT_TRUE(vms.ok() && vms->status.Success());
  const auto guests = std::count(vms->out.begin(), vms->out.end(), '\n');
  EXPECT_EQ(static_cast<long>(server["hosts"][0].value("virtualMachines", json::array()).size()),
            guests);
  // vCenter info runs every two seconds and finds no vCenter to describe.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(Count([](const json& r) {
              return r.value("headers", json::object()).contains("Lumora-Vcenter-Id");
            }),
            0u);
}

// The request server's action and on-demand routes through the plugin
// binary: a power action changes the state govc sees, the state test refuses
// with 409, and every configured data path answers with JSON.
TEST_F(EsxFleetTest, ServesPowerActionsAndOnDemandData) {
  json cfg = json::parse(ReadAll(dir_ / "cfg.json"));
  const std::map<std::string, std::string> dataPaths = {
      {"performance", "/od/performance"},
      {"host_services", "/od/services"},
      {"events", "/od/events"},
      {"datastores", "/od/datastores"},
      {"sensors", "/od/sensors"},
      {"asset", "/od/asset"},
      {"systemstate", "/od/systemstate"},
      {"hostsInventory", "/od/inventory"},
      {"relations", "/od/relations"},
      {"hostsPerformance", "/od/hostsPerformance"},
      {"hosts", "/od/hosts"}};
  for (const auto& [key, path] : dataPaths) cfg["pluginPath"][key] = path;
  cfg["pluginPath"]["action"] = "/od/action";
  std::ofstream(dir_ / "cfg.json") << cfg.dump();
  WriteHosts({host_});
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  ExpectHeartbeatsCount(host_);

  // Status and body of one request to the plugin's request server.
  auto ask = [&](const std::string& path, const std::string& body) {
    ProcessSpec spec;
    spec.argv = {
        VMWP_AGENT_CORE_STUB, "send", "--socket", (dir_ / "in.sock").string(), "--path", path,
        "--timeout",          "120"};
    if (!body.empty()) spec.argv.insert(spec.argv.end(), {"--body", body});
    auto r = testsupport::RunCommand(spec, std::chrono::seconds(150));
    EXPECT_TRUE(r.ok());
    const std::string out = r.ok() ? r->out : "";
    const auto split = out.find("\n\n");
    const int status = out.rfind("status ", 0) == 0 ? std::atoi(out.c_str() + 7) : 0;
    return std::make_pair(status, split == std::string::npos ? "" : out.substr(split + 2));
  };
  auto vms = sim_->Govc({"find", "/", "-type", "m"});
  ASSERT_TRUE(vms.ok() && vms->status.Success());
  const std::string vm = vms->out.substr(0, vms->out.find('\n'));
  auto instance = sim_->Govc({"object.collect", "-s", vm, "config.instanceUuid"});
  ASSERT_TRUE(instance.ok() && instance->status.Success());
  auto powerState = [&] {
    auto s = sim_->Govc({"object.collect", "-s", vm, "summary.runtime.powerState"});
    return s.ok() ? s->out.substr(0, s->out.find('\n')) : std::string();
  };
  auto action = [&](const std::string& type) {
    return json{{"uuid", host_.uuid},
                {"ipAddress", host_.address},
                {"actionType", type},
                {"instanceId", instance->out.substr(0, instance->out.find('\n'))},
                {"guestName", vm}}
        .dump();
  };
  ASSERT_EQ(powerState(), "poweredOn");
  auto [stopStatus, stopBody] = ask("/od/action", action("STOP-VM"));
  EXPECT_EQ(stopStatus, 200) << stopBody;
  EXPECT_EQ(powerState(), "poweredOff");
  auto [againStatus, againBody] = ask("/od/action", action("STOP-VM"));
  EXPECT_EQ(againStatus, 409) << againBody;
  EXPECT_EQ(json::parse(againBody, nullptr, false).value("error", ""),
            "Power Action Request not supported, current state of vm is poweredOff");
  auto [startStatus, startBody] = ask("/od/action", action("START-VM"));
  EXPECT_EQ(startStatus, 200) << startBody;
  EXPECT_EQ(powerState(), "poweredOn");

  for (const auto& [key, path] : dataPaths) {
    auto [status, body] = ask(path, "");
    EXPECT_EQ(status, 200) << key << " " << body;
    const json records = json::parse(body, nullptr, false);
    EXPECT_TRUE(records.is_array()) << key << " " << body;
    // The simulator's direct host has no service or health sub-managers
    // and fails QueryEvents, so those kinds leave the host out.
    static const std::set<std::string> kSimulatorLacks = {"events", "host_services", "sensors",
                                                          "systemstate"};
    if (kSimulatorLacks.count(key) == 0) {
      EXPECT_FALSE(records.empty()) << key << " " << body;
    }
  }
  ExpectNoPasswordInLog();
}

}  // namespace
}  // namespace vmwp::main
