// The collector-based kinds (asset, system state, host inventory, relations,
// host performance, chosen performance counters) and the event windows, end
// to end: the plugin binary against the simulator, with an inventory edited
// to hold snapshots, an endpoint ID, a distributed switch that a host is a
// member of and a host outside any cluster. Records are compared with
// govc's view of the same objects.
#include <regex>
#include <set>

#include "fleet_fixture.h"

namespace vmwp::main::e2e {
namespace {

// broadcastInterval key -> what the records' broker path is named after.
const std::map<std::string, std::string> kCollectorIntervals = {
    {"asset", "1s"},     {"systemstate", "1s"},      {"hostsInventory", "2s"},
    {"relations", "1s"}, {"hostsPerformance", "2s"}, {"genericperformancecounterinfo", "1s"}};
// The same with the opt-in VM kind on.
std::map<std::string, std::string> WithVmPerformance() {
  auto intervals = kCollectorIntervals;
  intervals["vmPerformance"] = "1s";
  return intervals;
}

constexpr char kEndpointKey[] = "guestinfo.KestramondeID";
constexpr char kSnapshotVM[] = "DC0_H0_VM0";  // on the host outside the cluster
constexpr char kStandaloneHost[] = "DC0_H0";
constexpr char kSwitch[] = "DVS1";
constexpr char kPortGroup[] = "PG-e2e";
constexpr char kUplinkTag[] = "SYSTEM/DVS.UPLINKPG";

// Two counters the simulator's performance manager knows.
const std::set<std::pair<std::string, std::string>> kChosenCounters = {{"cpu", "usage.average"},
                                                                       {"mem", "usage.average"}};

// VM counters the simulator knows, in the counter file's list of their own.
const std::set<std::pair<std::string, std::string>> kVmCounters = {{"cpu", "ready.summation"},
                                                                   {"mem", "consumed.average"}};

// Nanoseconds since the epoch of an RFC 3339 UTC time ("...Z", fraction of
// up to nine digits); 0 when it does not parse.
int64_t UnixNanos(const std::string& text) {
  std::tm tm{};
  const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (rest == nullptr) return 0;
  int64_t nanos = 0;
  if (*rest == '.') {
    std::string digits;
    for (++rest; *rest >= '0' && *rest <= '9'; ++rest) digits += *rest;
    digits.resize(9, '0');
    nanos = std::stoll(digits);
  }
  if (std::string(rest) != "Z") return 0;
  return static_cast<int64_t>(timegm(&tm)) * 1000000000 + nanos;
}

using testsupport::Lines;

// The names of a list of JSON records, in order.
std::vector<std::string> Names(const json& list, const std::string& key = "name") {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (auto e : list) out.push_back(e.value(key, ""));
  return out;
}

// Inserts `text` into `file` after the first match of `after`.
void InsertAfter(const fs::path& file, const std::string& after, const std::string& text) {
  std::string content = ReadAll(file);
  const auto at = content.find(after);
  ASSERT_NE(at, std::string::npos) << after << " not in " << file;
  content.insert(at + after.size(), text);
  std::ofstream(file, std::ios::trunc) << content;
}

class CollectorsVCenterTest : public VCenterFleetTest {
 protected:
  CollectorsVCenterTest() {
    edit_inventory_ = [](const Vcsim& sim) -> runtime::Error {
      const std::vector<std::vector<std::string>> steps = {
          {"snapshot.create", "-vm", kSnapshotVM, "snap-one"},
          {"snapshot.create", "-vm", kSnapshotVM, "snap-two"},
          {"vm.change", "-vm", kSnapshotVM, "-e", std::string(kEndpointKey) + "= 12345 "},
          {"dvs.create", "-folder", "/DC0/network", kSwitch},
          {"dvs.portgroup.add", "-dvs", kSwitch, kPortGroup},
          {"dvs.add", "-dvs", kSwitch, kStandaloneHost}};
      for (const auto& step : steps) {
        auto run = sim.Govc(step);
        if (!run.ok()) return run.error();
        if (!run->status.Success()) {
          return runtime::Error::New("govc " + step[0] + ": " + run->err);
        }
      }
      return {};
    };
    // The simulator gives hosts no proxy switch, and uplink port groups no
    // tag: the standalone host becomes a member of the new switch with its
    // second physical NIC, and the switch's uplink port group gets the tag
    // a real server gives it.
    edit_saved_inventory_ = [](const fs::path& dir) {
      bool host = false, uplinks = false;
      for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path& file = entry.path();
        const std::string name = file.filename().string();
        const std::string content = ReadAll(file);
        if (name.find("-HostSystem-") != std::string::npos &&
            content.find(std::string("<name>") + kStandaloneHost + "</name>") !=
                std::string::npos) {
          // After the standard switch's closing tag, the one on a line of
          // its own.
          const auto at = content.find("  </vswitch>\n");
          ASSERT_NE(at, std::string::npos);
          std::string text = content;
          text.insert(at + 13,
                      std::string("<proxySwitch><dvsUuid>dvs-e2e-uuid</dvsUuid><dvsName>") +
                          kSwitch +
                          "</dvsName><key>dvs-e2e-key</key><numPorts>64</numPorts>"
                          "<numPortsAvailable>60</numPortsAvailable>"
                          "<pnic>key-vim.host.PhysicalNic-vmnic1</pnic>"
                          "<uplinkPort><key>33</key><value>uplink1</value></uplinkPort>"
                          "</proxySwitch>\n");
          std::ofstream(file, std::ios::trunc) << text;
          host = true;
        }
        if (name.find("-DistributedVirtualPortgroup-") != std::string::npos &&
            content.find(std::string(">") + kSwitch + "-DVUplinks-") != std::string::npos) {
          InsertAfter(file, "XMLSchema-instance:type=\"ArrayOfTag\">",
                      std::string("<Tag><key>") + kUplinkTag + "</key></Tag>");
          uplinks = true;
        }
      }
      ASSERT_TRUE(host && uplinks) << "no host or uplink port group to edit in " << dir;
    };
  }

  // What govc reads of an object (a host's inventory path, or "Type:value"
  // of a reference): property name -> value in govc's JSON form (Go field
  // names). Read once per object: the records are compared with the
  // inventory as it was when they were sent, and nothing here changes it.
  json Facts(const std::string& object) const {
    auto cached = facts_.find(object);
    if (cached != facts_.end()) return cached->second;
    static const std::map<std::string, std::vector<std::string>> kProperties = {
        {"/",
         {"summary.hardware", "hardware.systemInfo", "runtime.bootTime", "config.product", "vm",
          "datastore", "network", "parent", "config.network"}},
        {"VirtualMachine:",
         {"name", "runtime.powerState", "config.instanceUuid", "config.extraConfig"}},
        {"Datastore:", {"summary"}},
        {"DistributedVirtualPortgroup:", {"name"}}};
    std::vector<std::string> args = {"object.collect", "-json", object};
    for (const auto& [prefix, properties] : kProperties) {
      if (object.rfind(prefix, 0) == 0)
        args.insert(args.end(), properties.begin(), properties.end());
    }
    auto run = sim_->Govc(args);
    EXPECT_TRUE(run.ok() && run->status.Success()) << (run.ok() ? run->err : run.error().Text());
    json out = json::object();
    if (run.ok()) {
      for (auto p : json::parse(run->out, nullptr, false)) {
        if (p.is_object()) out[p.value("Name", "")] = p.value("Val", json());
      }
    }
    return facts_[object] = out;
  }
  static std::vector<std::string> Refs(const json& list) {
    std::vector<std::string> out;
    for (auto r : list.value("ManagedObjectReference", json::array())) {
      out.push_back(r.value("Type", "") + ":" + r.value("Value", ""));
    }
    return out;
  }
  std::string HostPathOf(const std::string& uuid) const {
    auto found = sim_->Govc({"find", "/", "-type", "h"});
    for (const auto& path : Lines(found.ok() ? found->out : "")) {
      if (Facts(path)["hardware.systemInfo"].value("Uuid", "") == uuid) return path;
    }
    ADD_FAILURE() << "no host with uuid " << uuid;
    return "";
  }
  // Datastore name -> capacity in bytes, of the datastores of a host.
  std::map<std::string, int64_t> Capacities(const std::string& path) const {
    std::map<std::string, int64_t> out;
    for (auto ds : Refs(Facts(path)["datastore"])) {
      json summary = Facts(ds)["summary"];
      out[summary.value("Name", "")] = summary.value("Capacity", int64_t{0});
    }
    return out;
  }

  // The latest record of a collector kind for a host.
  json LatestOf(const std::string& kind, const HostEntry& h) const {
    const auto records = DataOf(kind, h.uuid);
    return records.empty() ? json::object() : records.back().value("body", json::object());
  }

  void ExpectHostsInventory(const HostEntry& h, const std::string& path, json host);
  void ExpectRelations(const HostEntry& h, const std::string& path, json host);
  void ExpectVmPerformance(const HostEntry& h, const std::string& path);

  mutable std::map<std::string, json> facts_;
};

TEST_F(CollectorsVCenterTest, CollectorKindsMatchGovc) {
  std::ofstream(UsePrivatePluginBinary()) << CounterFile(kChosenCounters, kVmCounters);
  WriteHosts(hosts_);
  WriteBroadcastConfig(WithVmPerformance());
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());

  // Every kind for every host, the opt-in VM kind too.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& h : hosts_) {
      if (DataOf("vmPerformance", h.uuid).empty()) return false;
      for (const auto& kind : kCollectorKinds) {
        if (DataOf(kind, h.uuid).empty()) return false;
      }
    }
    return true;
  })) << ReadAll(log_);

  for (const auto& kind : kCollectorKinds) {
    const auto runs = RunIDs(kind);
    for (const auto& h : hosts_) {
      SCOPED_TRACE(kind + " " + h.address);
      for (auto r : DataOf(kind, h.uuid)) {
        EXPECT_EQ(Header(r, "Lumora-Ipaddress"), h.address);
        EXPECT_EQ(Header(r, "Lumora-Regid"), h.regID);
        EXPECT_EQ(Header(r, "X-Request-Id").size(), 36u);
        EXPECT_NE(std::find(runs.begin(), runs.end(), Header(r, "X-Request-Id")), runs.end())
            << "the identifier of one of the kind's runs";
        EXPECT_TRUE(r.value("body", json::object()).value("isVCenter", false)) << r.dump();
      }
    }
  }

  for (const auto& h : hosts_) {
    SCOPED_TRACE(h.address);
    const std::string path = HostPathOf(h.uuid);
    json host = Facts(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    json info = host["hardware.systemInfo"];
    std::string serial = info.value("SerialNumber", "");
    for (auto other : info.value("OtherIdentifyingInfo", json::array())) {
      const std::string v = other.value("IdentifierValue", "");
      if (serial.empty() && other["IdentifierType"].value("Key", "") == "ServiceTag" &&
          !v.empty() && v != "To be filled by O.E.M.") {
        serial = v;
      }
    }
    ASSERT_FALSE(serial.empty()) << info.dump();

    json asset = LatestOf("asset", h);
    EXPECT_EQ(asset["system"].value("systemName", ""), name) << asset.dump();
    EXPECT_EQ(asset["system"].value("serialNumber", ""), serial);
    EXPECT_EQ(asset["bios"].value("serialNumber", ""), serial);
    EXPECT_EQ(asset["os"].value("product", ""), host["config.product"].value("Name", ""));
    EXPECT_EQ(asset["os"].value("version", ""), host["config.product"].value("Version", ""));
    ASSERT_EQ(asset.value("processors", json::array()).size(), 1u);
    EXPECT_EQ(asset["processors"][0].value("numberOfCores", -1),
              host["summary.hardware"].value("NumCpuCores", -2));
    EXPECT_EQ(asset["physicalMemory"][0].value("sizeBytes", int64_t{-1}),
              host["summary.hardware"].value("MemorySize", int64_t{-2}));

    json state = LatestOf("systemstate", h);
    EXPECT_EQ(UnixNanos(state["startupStatus"].value("lastBootUpTimeUTC", "")),
              UnixNanos(host.value("runtime.bootTime", "")))
        << state.dump();
    EXPECT_NE(UnixNanos(host.value("runtime.bootTime", "")), 0);

    ExpectHostsInventory(h, path, LatestOf("hostsInventory", h));
    ExpectRelations(h, path, LatestOf("relations", h));

    // Host performance: the host's memory and its datastores' capacities.
    json perf = LatestOf("hostsPerformance", h);
    EXPECT_EQ(perf["memory"][0].value("physicalTotalBytes", int64_t{-1}),
              host["summary.hardware"].value("MemorySize", int64_t{-2}))
        << perf.dump();
    const auto capacities = Capacities(path);
    std::map<std::string, int64_t> reported;
    for (auto p : perf["storages"][0]["storages"][0].value("partitions", json::array())) {
      reported[p.value("name", "")] = p["metric"].value("totalSpaceBytes", int64_t{0});
    }
    EXPECT_EQ(reported, capacities);
    EXPECT_FALSE(capacities.empty());

    // The chosen counters, and no others.
    json counters = LatestOf("genericperformancecounterinfo", h);
    std::set<std::pair<std::string, std::string>> got;
    for (auto object : counters.value("object", json::array())) {
      for (auto c : object.value("counters", json::array())) {
        got.insert({object.value("name", ""), c.value("name", "")});
        EXPECT_FALSE(c.value("instances", json::array()).empty()) << counters.dump();
      }
    }
    EXPECT_EQ(got, kChosenCounters) << counters.dump();

    ExpectVmPerformance(h, path);
  }
  EXPECT_EQ(LogCount("ERROR-PERF-CONFIG-FILE"), 0u);
}

// One message per host and run, one record per powered-on VM of the host
// named by its instance UUID, with the VM counters of the counter file.
void CollectorsVCenterTest::ExpectVmPerformance(const HostEntry& h, const std::string& path) {
  std::set<std::string> poweredOn;
  for (const auto& vm : Refs(Facts(path)["vm"])) {
    json v = Facts(vm);
    if (v.value("runtime.powerState", "") == "poweredOn") {
      poweredOn.insert(v.value("config.instanceUuid", ""));
    }
  }
  const auto messages = DataOf("vmPerformance", h.uuid);
  ASSERT_FALSE(messages.empty());
  std::map<std::string, int> perRun;
  for (const json& m : messages) ++perRun[Header(m, "X-Request-Id")];
  for (const auto& [run, n] : perRun) EXPECT_EQ(n, 1) << "messages of run " << run;
  json body = LatestOf("vmPerformance", h);
  EXPECT_TRUE(body.value("isVCenter", false)) << body.dump();
  std::set<std::string> entities;
  for (auto rec : body.value("performances", json::array())) {
    EXPECT_TRUE(entities.insert(rec.value("entity", "")).second) << body.dump();
    std::set<std::pair<std::string, std::string>> got;
    for (auto object : rec.value("object", json::array())) {
      for (auto c : object.value("counters", json::array())) {
        got.insert({object.value("name", ""), c.value("name", "")});
        EXPECT_FALSE(c.value("instances", json::array()).empty()) << rec.dump();
      }
    }
    EXPECT_EQ(got, kVmCounters) << rec.dump();
  }
  EXPECT_EQ(entities, poweredOn) << body.dump();
}

void CollectorsVCenterTest::ExpectHostsInventory(const HostEntry& h, const std::string& path,
                                                 json inv) {
  json host = Facts(path);
  json record = inv.value("host", json::object());
  EXPECT_EQ(record.value("name", ""), path.substr(path.rfind('/') + 1)) << inv.dump();
  EXPECT_EQ(record.value("uuid", ""), h.uuid);

  // Guests: names and power states, in the host's order.
  std::vector<std::string> names, states;
  for (const auto& vm : Refs(host["vm"])) {
    json v = Facts(vm);
    names.push_back(v.value("name", ""));
    states.push_back(v.value("runtime.powerState", ""));
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(Names(inv["guests"], "guestName"), names);
  EXPECT_EQ(Names(inv["guests"], "vmState"), states);
  bool snapshotVM = false;
  for (auto g : inv.value("guests", json::array())) {
    if (g.value("guestName", "") != kSnapshotVM) {
      EXPECT_FALSE(g.contains("snapshots")) << g.dump();
      continue;
    }
    // The tree, and the flat list with every snapshot after its children.
    ASSERT_EQ(Names(g["snapshots"]), std::vector<std::string>{"snap-one"}) << g.dump();
    EXPECT_EQ(Names(g["snapshots"][0]["childSnapshots"]), std::vector<std::string>{"snap-two"});
    EXPECT_EQ(Names(g["snapshotsList"]), (std::vector<std::string>{"snap-two", "snap-one"}));
    EXPECT_EQ(g.value("snapshotsCount", 0), 2);
    snapshotVM = true;
  }
  EXPECT_EQ(snapshotVM, path.ends_with(std::string("/") + kStandaloneHost));

  const auto capacities = Capacities(path);
  std::map<std::string, int64_t> reported;
  for (auto ds : record["storage"].value("datastores", json::array())) {
    reported[ds.value("name", "")] = ds.value("capacityInBytes", int64_t{0});
  }
  EXPECT_EQ(reported, capacities);

  // The standard switches with their port groups, then the distributed
  // switch the host is a member of.
  json network = host["config.network"];
  std::map<std::string, std::string> portGroupNames;
  for (auto pg : network.value("Portgroup", json::array())) {
    portGroupNames[pg.value("Key", "")] = pg["Spec"].value("Name", "");
  }
  std::vector<std::string> switches;
  std::map<std::string, std::vector<std::string>> switchPortGroups;
  for (auto sw : network.value("Vswitch", json::array())) {
    switches.push_back(sw.value("Name", ""));
    for (const auto& key : sw.value("Portgroup", json::array())) {
      switchPortGroups[sw.value("Name", "")].push_back(portGroupNames[key.get<std::string>()]);
    }
  }
  std::vector<std::string> distributed, uplinkGroups;
  for (const auto& ref : Refs(host["network"])) {
    if (ref.rfind("DistributedVirtualPortgroup:", 0) != 0) continue;
    const std::string pg = Facts(ref).value("name", "");
    (pg.rfind(std::string(kSwitch) + "-DVUplinks-", 0) == 0 ? uplinkGroups : distributed)
        .push_back(pg);
  }
  const bool member = path.ends_with(std::string("/") + kStandaloneHost);
  if (member) {
    switches.push_back(kSwitch);
    switchPortGroups[kSwitch] = distributed;
    EXPECT_NE(std::find(distributed.begin(), distributed.end(), kPortGroup), distributed.end());
    ASSERT_EQ(uplinkGroups.size(), 1u);
  }
  json reportedSwitches = record.value("virtualSwitches", json::array());
  EXPECT_EQ(Names(reportedSwitches), switches) << record.dump();
  for (auto sw : reportedSwitches) {
    const std::string name = sw.value("name", "");
    SCOPED_TRACE(name);
    EXPECT_EQ(Names(sw["portGroups"]), switchPortGroups[name]);
    if (name == kSwitch) {
      EXPECT_EQ(sw.value("type", ""), "DistributedVirtualSwitch");
      EXPECT_EQ(Names(sw["physicalNICs"]), std::vector<std::string>{"vmnic1"});
      ASSERT_EQ(Names(sw["uplinkPortGroups"]), uplinkGroups);
      EXPECT_EQ(sw["uplinkPortGroups"][0]["uplinks"].dump(), R"([{"key":"33","value":"uplink1"}])");
    } else {
      EXPECT_EQ(sw.value("type", ""), "StandardVirtualSwitch");
    }
  }

  // The cluster and its data centre; a host outside any cluster gets the
  // record with only its always-written keys.
  const std::string parent = Refs(json{{"ManagedObjectReference", {host["parent"]}}})[0];
  json cluster = record.value("cluster", json());
  ASSERT_TRUE(cluster.is_object()) << record.dump();
  if (parent.rfind("ClusterComputeResource:", 0) == 0) {
    const std::string clusterPath = path.substr(0, path.rfind('/'));
    EXPECT_EQ(cluster.value("name", ""), clusterPath.substr(clusterPath.rfind('/') + 1));
    EXPECT_EQ(cluster.value("dataCenterName", ""), path.substr(1, path.find('/', 1) - 1));
    std::vector<std::string> nodes;
    for (auto p : Lines(sim_->Govc({"find", clusterPath, "-type", "h"})->out)) {
      nodes.push_back(p.substr(p.rfind('/') + 1));
    }
    auto reportedNodes = Names(cluster["nodes"]);
    std::sort(reportedNodes.begin(), reportedNodes.end());
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(reportedNodes, nodes);
  } else {
    EXPECT_TRUE(member) << "the host outside the cluster is " << kStandaloneHost;
    EXPECT_EQ(
        cluster,
        json::parse(R"({"haEnabled":null,"dpmEnabled":null,"drsEnabled":null,"totalVmotions":0})"));
    EXPECT_EQ(LogCount("Error in getting cluster info"), 0u) << "a standalone host is no error";
  }
}

void CollectorsVCenterTest::ExpectRelations(const HostEntry& h, const std::string& path, json rel) {
  EXPECT_EQ(rel.value("relationshipType", ""), "Host") << rel.dump();
  EXPECT_EQ(rel.value("uniqueId", ""), h.uuid);
  EXPECT_EQ(rel.value("name", ""), path.substr(path.rfind('/') + 1));
  std::vector<json> want;
  for (const auto& vm : Refs(Facts(path)["vm"])) {
    json v = Facts(vm);
    std::string endpoint;
    for (const auto& option :
         v.value("config.extraConfig", json::object()).value("OptionValue", json::array())) {
      if (option.value("Key", "") == kEndpointKey) endpoint = option.value("Value", "");
    }
    json g = {{"name", v.value("name", "")},
              {"uniqueId", v.value("config.instanceUuid", "")},
              {"relationshipType", "Guest"}};
    // Reported without the blanks around it.
    if (!endpoint.empty()) {
      EXPECT_EQ(endpoint, " 12345 ");
      g["endpointId"] = "12345";
    }
    want.push_back(g);
  }
  ASSERT_EQ(rel.value("relatedTo", json::array()).size(), want.size()) << rel.dump();
  bool endpointSeen = false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    json got = rel["relatedTo"][i];
    for (const auto& [key, value] : want[i].items()) EXPECT_EQ(got.value(key, json()), value) << i;
    EXPECT_EQ(got.contains("endpointId"), want[i].contains("endpointId")) << got.dump();
    endpointSeen = endpointSeen || got.contains("endpointId");
  }
  EXPECT_EQ(endpointSeen, path.ends_with(std::string("/") + kStandaloneHost));
}

// Each host's event windows meet exactly, and an event raised while the
// plugin runs lies in exactly one window of each host, so a server that
// applies the time range delivers it once. The simulator ignores the time
// range of an event query and keeps only its latest few events, so its
// records repeat recent events and may miss older ones: the windows are
// read from the requests that reached the vCenter instead.
TEST_F(EventWindowsTest, WindowsMeetAndAnEventFallsInOne) {
  WriteHosts(hosts_);
  WriteBroadcastConfig({{"events", "1s"}});
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  const auto windows = [&] { return Windows(); };
  ASSERT_TRUE(Eventually([&] { return windows().size() >= 2 * hosts_.size(); }));

  // The simulator's own record of the event says when it happened.
  const std::string vm = "DC0_C0_RP0_VM0";
  auto off = sim_->Govc({"vm.power", "-off", vm});
  ASSERT_TRUE(off.ok() && off->status.Success());
  int64_t created = 0;
  ASSERT_TRUE(Eventually([&] {
    auto events = sim_->Govc({"events", "-json", "/DC0/vm/" + vm});
    static const std::regex kPoweredOff(
        R"re("CreatedTime": "([^"]+)",\s*"Category": "[^"]*",\s*"Message": "[^"]*powered off)re");
    std::smatch m;
    if (events.ok() && std::regex_search(events->out, m, kPoweredOff)) created = UnixNanos(m[1]);
    return created != 0;
  }));
  // Two more windows of every host follow.
  const std::size_t after = windows().size();
  ASSERT_TRUE(Eventually([&] { return windows().size() >= after + 2 * hosts_.size(); }))
      << ReadAll(log_);

  // A run asks for its hosts' windows side by side, in no set order, and
  // runs follow each other: each window of a run begins exactly where one
  // window of the run before ended, that of the same host.
  static const std::regex begin("beginTime>([^<]+)<"), end("endTime>([^<]+)<");
  std::vector<std::pair<int64_t, int64_t>> asked;
  for (const auto& body : windows()) {
    std::smatch b, e;
    ASSERT_TRUE(std::regex_search(body, b, begin) && std::regex_search(body, e, end)) << body;
    asked.emplace_back(UnixNanos(b[1]), UnixNanos(e[1]));
    ASSERT_NE(asked.back().first, 0) << body;
    ASSERT_LT(asked.back().first, asked.back().second) << body;
  }
  const std::size_t n = hosts_.size();
  const std::size_t runs = asked.size() / n;
  // chain[i]: the host chain (by its first window) that window i extends.
  std::vector<std::size_t> chain(runs * n);
  for (std::size_t i = 0; i < n; ++i) {
    chain[i] = i;
    EXPECT_EQ(asked[i].second - asked[i].first, int64_t{20} * 60 * 1000000000)
        << "the first window: the 20 minutes before the start";
  }
  for (std::size_t run = 1; run < runs; ++run) {
    std::set<std::size_t> extended;
    for (std::size_t i = run * n; i < (run + 1) * n; ++i) {
      std::size_t found = 0, from = 0;
      for (std::size_t j = (run - 1) * n; j < run * n; ++j) {
        if (asked[j].second == asked[i].first) ++found, from = j;
      }
      ASSERT_EQ(found, 1u) << "window " << i << " begins where no earlier window ended";
      EXPECT_TRUE(extended.insert(from).second) << "two windows begin at one end";
      chain[i] = chain[from];
    }
  }
  std::vector<int> holding(n);
  for (std::size_t i = 0; i < runs * n; ++i) {
    if (asked[i].first <= created && created < asked[i].second) ++holding[chain[i]];
  }
  for (std::size_t host = 0; host < n; ++host) EXPECT_EQ(holding[host], 1) << "chain " << host;
  EXPECT_EQ(LogCount("Unable to fetch Events Data"), 0u);
}

// A direct ESXi host: the six kinds arrive; the counter file is looked for
// on every run, and reported missing until it is there.
TEST_F(EsxFleetTest, CollectorKindsAndTheCounterFile) {
  const fs::path counterFile = UsePrivatePluginBinary();
  WriteHosts({host_});
  WriteBroadcastConfig(kCollectorIntervals);
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(Eventually([&] { return LogCount("ERROR-PERF-CONFIG-FILE") >= 2; })) << ReadAll(log_);
  EXPECT_TRUE(DataOf("genericperformancecounterinfo", host_.uuid).empty());
  std::ofstream(dir_ / "counters.new") << CounterFile(kChosenCounters);
  fs::rename(dir_ / "counters.new", counterFile);

  ASSERT_TRUE(Eventually([&] {
    for (const auto& kind : kCollectorKinds) {
      if (DataOf(kind, host_.uuid).empty()) return false;
    }
    return true;
  })) << ReadAll(log_);
  for (const auto& kind : kCollectorKinds) {
    SCOPED_TRACE(kind);
    for (auto r : DataOf(kind, host_.uuid)) {
      EXPECT_EQ(Header(r, "Lumora-Ipaddress"), host_.address);
      // Sent with an empty value, which the stand-in's HTTP parser drops.
      EXPECT_EQ(Header(r, "Lumora-Regid"), "");
      EXPECT_EQ(Header(r, "X-Request-Id").size(), 36u);
      EXPECT_FALSE(r.value("body", json::object()).value("isVCenter", true)) << r.dump();
    }
  }
  json counters =
      DataOf("genericperformancecounterinfo", host_.uuid).back().value("body", json::object());
  std::set<std::pair<std::string, std::string>> got;
  for (auto object : counters.value("object", json::array())) {
    for (auto c : object.value("counters", json::array())) {
      got.insert({object.value("name", ""), c.value("name", "")});
    }
  }
  EXPECT_EQ(got, kChosenCounters) << counters.dump();
  // A direct host has no cluster.
  json inv = DataOf("hostsInventory", host_.uuid).back().value("body", json::object());
  EXPECT_FALSE(inv["host"].contains("cluster")) << inv.dump();
  EXPECT_EQ(inv["host"].value("uuid", ""), host_.uuid);
}

}  // namespace
}  // namespace vmwp::main::e2e
