// The classic collections against the simulator, in vCenter mode (hosts
// with addresses of their own, reached through the vCenter) and as a direct
// ESXi host, checked against govc's view of the same inventory; and the
// SOAP calls of a collection per host as the inventory grows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "broadcast/classic.h"
#include "broadcast/delivery.h"
#include "config/checksum_file.h"
#include "hosts/current_hosts.h"
#include "hosts/endpoint_run.h"
#include "hosts/metrics_facade.h"
#include "json/record.h"
#include "logger/log_capture.h"
#include "probe_server.h"
#include "registration/recording_agent_client.h"
#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/vcsim.h"
#include "vmware/asset/asset.h"
#include "vmware/genericPerformance/generic_performance.h"
#include "vmware/host_names.h"
#include "vmware/inventory/inventory.h"
#include "vmware/performance/performance.h"
#include "vmware/relations/relations.h"
#include "vmware/systemstate/systemstate.h"

namespace vmwp::hosts {
namespace {

using testsupport::Lines;
using testsupport::TotalCalls;
using testsupport::TracedSoapCalls;

using testsupport::Vcsim;
using testsupport::VcsimOptions;

// The real metrics service, except that the version is asked of the
// simulator: the configured hosts' own addresses have no listener here.
class SimulatorVersion final : public vmware::Metrics {
 public:
  explicit SimulatorVersion(std::string simulator) : simulator_(std::move(simulator)) {}
  runtime::Result<std::string> APIVersion(const model::Host& host) const override {
    model::Host at = host;
    at.Address = simulator_;
    return real_.APIVersion(at);
  }
  runtime::Result<std::vector<vim::types::Datastore>> CollectDatastores(
      const runtime::Context& ctx, const vim::Session& s,
      const vim::types::HostSystem& h) const override {
    return real_.CollectDatastores(ctx, s, h);
  }
  runtime::Result<std::vector<vmware::Event>> CollectEvents(
      const runtime::Context& ctx, const vim::Session& s,
      const vim::events::EventFilterSpec& f) const override {
    {
      std::lock_guard lock(mu);
      filters.push_back(f);
    }
    return real_.CollectEvents(ctx, s, f);
  }
  runtime::Result<std::vector<vim::perf::EntityMetric>> EntitiesMetrics(
      const runtime::Context& ctx, const vim::Session& s,
      const std::vector<vim::types::HostSystem>& h) const override {
    return real_.EntitiesMetrics(ctx, s, h);
  }
  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context& ctx, const vim::Session& s, const model::Host& h,
      const std::vector<std::string>& paths) const override {
    return real_.HostSystems(ctx, s, h, paths);
  }
  runtime::Result<vmware::HostIndex> IndexHostSystems(const runtime::Context& ctx,
                                                      const vim::Session& s) const override {
    return real_.IndexHostSystems(ctx, s);
  }
  runtime::Result<std::vector<vim::types::HostSystem>> PickedHostSystems(
      const runtime::Context& ctx, const vim::Session& s, const vmware::HostIndex& index,
      const model::Host& h, const std::vector<vim::ManagedObjectReference>& picked,
      const std::vector<std::string>& paths) const override {
    return real_.PickedHostSystems(ctx, s, index, h, picked, paths);
  }
  runtime::Result<std::shared_ptr<vim::Session>> NewClient(const runtime::Context& ctx,
                                                           const model::Host& h) const override {
    return real_.NewClient(ctx, h);
  }
  std::map<std::string, vmware::PerformanceSetter> PerformanceMetricsMap(double v) const override {
    return real_.PerformanceMetricsMap(v);
  }
  runtime::Result<std::map<std::string, std::string>> ValidateCredential(
      const vmware::Credential& c) const override {
    return real_.ValidateCredential(c);
  }

  // The event filters asked for, in order (read them once the run ended).
  mutable std::mutex mu;
  mutable std::vector<vim::events::EventFilterSpec> filters;

 private:
  std::string simulator_;
  vmware::metrics real_;
};

// govc's answers, read with the project's own JSON records.
struct GovcService {
  std::string Key, Label;
  bool Running = false;
  static const json::Record<GovcService>& JsonRecord() {
    static const json::Record<GovcService> r(json::Field("Key", &GovcService::Key),
                                             json::Field("Label", &GovcService::Label),
                                             json::Field("Running", &GovcService::Running));
    return r;
  }
};
struct GovcServices {
  std::vector<GovcService> Service;
  static const json::Record<GovcServices>& JsonRecord() {
    static const json::Record<GovcServices> r(json::Field("Service", &GovcServices::Service));
    return r;
  }
};
struct GovcRef {
  std::string Type, Value;
  static const json::Record<GovcRef>& JsonRecord() {
    static const json::Record<GovcRef> r(json::Field("Type", &GovcRef::Type),
                                         json::Field("Value", &GovcRef::Value));
    return r;
  }
};
struct GovcRefs {
  std::vector<GovcRef> ManagedObjectReference;
  static const json::Record<GovcRefs>& JsonRecord() {
    static const json::Record<GovcRefs> r(
        json::Field("ManagedObjectReference", &GovcRefs::ManagedObjectReference));
    return r;
  }
};
struct GovcDatastoreSummary {
  int64_t Capacity = 0, FreeSpace = 0;
  std::string Type;
  static const json::Record<GovcDatastoreSummary>& JsonRecord() {
    using S = GovcDatastoreSummary;
    static const json::Record<S> r(json::Field("Capacity", &S::Capacity),
                                   json::Field("FreeSpace", &S::FreeSpace),
                                   json::Field("Type", &S::Type));
    return r;
  }
};
struct GovcDatastore {
  std::string Name;
  GovcDatastoreSummary Summary;
  static const json::Record<GovcDatastore>& JsonRecord() {
    static const json::Record<GovcDatastore> r(json::Field("Name", &GovcDatastore::Name),
                                               json::Field("Summary", &GovcDatastore::Summary));
    return r;
  }
};
struct GovcDatastores {
  std::vector<GovcDatastore> Datastores;
  static const json::Record<GovcDatastores>& JsonRecord() {
    static const json::Record<GovcDatastores> r(
        json::Field("Datastores", &GovcDatastores::Datastores));
    return r;
  }
};
template <class V>
struct GovcProperty {
  std::string Name;
  V Val;
  static const json::Record<GovcProperty>& JsonRecord() {
    static const json::Record<GovcProperty> r(json::Field("Name", &GovcProperty::Name),
                                              json::Field("Val", &GovcProperty::Val));
    return r;
  }
};

class MetricsVcsimTest : public ::testing::Test {
 protected:
  // A direct host with `vms` VMs whose SOAP calls are traced, as the only
  // configured host.
  void StartTracedEsx(const char* vms) {
    sim_.reset();
    std::filesystem::remove(trace_);
    VcsimOptions options;
    options.esx = true;
    options.flags = {"-vm", vms, "-trace", "-trace-file", trace_};
    auto sim = Vcsim::Start(options);
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    sim_ = std::move(sim).value();
    model::Host h;
    h.Address = sim_->host_port();
    h.Username = sim_->username();
    h.Password = sim_->password();
    SetCurrentHosts({h});
  }
  void SetUp() override {
    vmware::testing::TrustTestCa();
    configPath_ = (dir_.path() / config::kConfigFileName).string();
    trace_ = (dir_.path() / "trace.txt").string();
  }
  void TearDown() override { SetCurrentHosts({}); }

  // The facade; `collector` serves its collector-based kind.
  std::shared_ptr<metrics> Facade(
      std::shared_ptr<vmware::NonVirtualizationMetrics> collector = nullptr) {
    std::string path = configPath_;
    auto store = checksum::NewHandler(config::NewCfgService([path] { return path; }), log_.log,
                                      std::make_shared<config::sConfig>());
    service_ = std::make_shared<SimulatorVersion>(sim_->host_port());
    return std::make_shared<metrics>(service_, std::move(collector), store, clock::NewClock(),
                                     log_.log);
  }

  // A vCenter with `addresses` given to its hosts; `flags` are the
  // simulator's, `inventoryFlags` size the inventory it serves.
  void StartVCenter(const std::vector<std::string>& addresses, std::vector<std::string> flags = {},
                    const std::vector<std::string>& inventoryFlags = {}) {
    const std::string inventory = (dir_.path() / "inventory").string();
    auto saved =
        testsupport::SaveInventoryWithHostAddresses(inventory, addresses, nullptr, inventoryFlags);
    ASSERT_TRUE(saved.ok()) << saved.error().Text();
    VcsimOptions options;
    options.flags = {"-load", inventory, "-trace", "-trace-file", trace_};
    options.flags.insert(options.flags.end(), flags.begin(), flags.end());
    auto sim = Vcsim::Start(options);
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    sim_ = std::move(sim).value();
    HostList hosts;
    for (const auto& s : *saved) {
      model::Host h;
      h.Address = s.address;
      h.UUID = s.uuid;
      h.RegID = "reg-" + s.address;
      h.VCenterIP = sim_->host_port();
      h.Username = sim_->username();
      h.Password = sim_->password();
      hosts.push_back(h);
      paths_[s.address] = HostPath(s.uuid);
    }
    SetCurrentHosts(hosts);
  }

  std::string Govc(std::vector<std::string> args) {
    auto run = sim_->Govc(args);
    EXPECT_TRUE(run.ok() && run->status.Success()) << (run.ok() ? run->err : run.error().Text());
    return run.ok() ? run->out : "";
  }
  // The inventory path of the host with this hardware UUID.
  std::string HostPath(const std::string& uuid) {
    for (const std::string& p : Lines(Govc({"find", "/", "-type", "h"}))) {
      if (Lines(Govc({"object.collect", "-s", p, "hardware.systemInfo.uuid"})) ==
          std::vector<std::string>{uuid}) {
        return p;
      }
    }
    ADD_FAILURE() << "no host with uuid " << uuid;
    return "";
  }

  testsupport::TempDir dir_;
  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("metrics-vcsim-test");
  std::string configPath_, trace_;
  std::unique_ptr<Vcsim> sim_;
  std::shared_ptr<SimulatorVersion> service_;
  std::map<std::string, std::string> paths_;  // address -> inventory path
};

const std::vector<std::string> kAddresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

TEST_F(MetricsVcsimTest, VCenterClassicKindsMatchGovc) {
  StartVCenter(kAddresses);
  ASSERT_FALSE(HasFatalFailure());
  auto m = Facade();

  auto services = m->HostServices("tx");
  ASSERT_TRUE(services.ok()) << services.error().Text();
  ASSERT_EQ(services->Data.size(), kAddresses.size()) << log_.Text();
  for (size_t i = 0; i < kAddresses.size(); ++i) {
    const monitoring::HostData& d = *services->Data[i];
    SCOPED_TRACE(kAddresses[i]);
    EXPECT_TRUE(d.IsVCenter);
    EXPECT_EQ(d.IPAddress, kAddresses[i]);
    EXPECT_EQ(d.HostName, kAddresses[i]);
    EXPECT_EQ(d.RegID, "reg-" + kAddresses[i]);
    std::vector<GovcProperty<GovcServices>> want;
    ASSERT_FALSE(json::Unmarshal(
        Govc({"object.collect", "-json", paths_[kAddresses[i]], "config.service"}), want));
    ASSERT_EQ(want.size(), 1u);
    ASSERT_EQ(d.Services.size(), want[0].Val.Service.size());
    ASSERT_FALSE(d.Services.empty());
    for (size_t k = 0; k < d.Services.size(); ++k) {
      EXPECT_EQ(d.Services[k].Name, want[0].Val.Service[k].Label);
      EXPECT_EQ(d.Services[k].Description, want[0].Val.Service[k].Key);
      EXPECT_EQ(d.Services[k].State, want[0].Val.Service[k].Running ? "running" : "stopped");
    }
  }

  auto perf = m->Performance("tx");
  ASSERT_TRUE(perf.ok());
  ASSERT_EQ(perf->Data.size(), kAddresses.size()) << log_.Text();
  for (size_t i = 0; i < kAddresses.size(); ++i) {
    SCOPED_TRACE(kAddresses[i]);
    auto hw =
        Lines(Govc({"object.collect", "-s", paths_[kAddresses[i]], "summary.hardware.numCpuCores",
                    "summary.hardware.cpuMhz", "summary.hardware.memorySize"}));
    ASSERT_EQ(hw.size(), 3u);
    const vmware::PerformanceMetrics& p = *perf->Data[i]->PerformanceMetrics;
    EXPECT_EQ(p.CPUCoresNum, std::stoll(hw[0]));
    EXPECT_EQ(p.CPUTotalCapacity, std::stoll(hw[0]) * std::stoll(hw[1]));
    EXPECT_EQ(p.MemoryTotalCapacityMB, std::stoll(hw[2]) / (1 << 20));
    EXPECT_NE(p.MemoryState, "") << "mem.state.latest arrived";
  }

  auto datastores = m->Datastores("tx");
  ASSERT_TRUE(datastores.ok());
  GovcDatastores all;
  ASSERT_FALSE(json::Unmarshal(Govc({"datastore.info", "-json"}), all));
  ASSERT_EQ(datastores->Data.size(), kAddresses.size()) << log_.Text();
  for (size_t i = 0; i < kAddresses.size(); ++i) {
    SCOPED_TRACE(kAddresses[i]);
    std::vector<GovcProperty<GovcRefs>> refs;
    ASSERT_FALSE(json::Unmarshal(
        Govc({"object.collect", "-json", paths_[kAddresses[i]], "datastore"}), refs));
    ASSERT_EQ(refs.size(), 1u);
    const auto& got = datastores->Data[i]->DataStores;
    EXPECT_EQ(got.size(), refs[0].Val.ManagedObjectReference.size());
    ASSERT_FALSE(got.empty());
    for (const auto& d : got) {
      auto it = std::find_if(all.Datastores.begin(), all.Datastores.end(),
                             [&](const auto& w) { return w.Name == d.Name; });
      ASSERT_NE(it, all.Datastores.end()) << d.Name;
      EXPECT_EQ(d.CapacityMB, it->Summary.Capacity / (1 << 20));
      EXPECT_EQ(d.FreeSpaceMB, it->Summary.FreeSpace / (1 << 20));
      EXPECT_EQ(d.Type, it->Summary.Type);
    }
  }

  auto sensors = m->Sensors("tx");
  ASSERT_TRUE(sensors.ok());
  ASSERT_EQ(sensors->Data.size(), kAddresses.size()) << log_.Text();
  ASSERT_FALSE(sensors->Data[0]->Sensors.empty());
  EXPECT_EQ(sensors->Data[0]->Sensors[0].Name, "VMware Rollup Health State");
  EXPECT_EQ(sensors->Data[0]->Sensors[0].HealthStatus, "green");
  EXPECT_EQ(sensors->Data[0]->Sensors[0].CurrentReading, "0");

  // govc logs in and out for each of its calls; the kinds shared the
  // endpoint's one session, which the endpoint keeps (it logs out only when
  // it is closed).
  auto calls = TracedSoapCalls(trace_);
  EXPECT_GT(calls["Login"], 0);
  EXPECT_EQ(calls["Login"] - calls["Logout"], 1);
}

// Events of a vCenter whose hosts all have the simulator's one address,
// sent by the events broadcaster through the delivery service to an agent
// core that refuses the first run: every host system matches, each record
// carries the whole vCenter's events, and a window moves on only once the
// agent core accepted it.
TEST_F(MetricsVcsimTest, VCenterEventWindowsMoveOnlyWhenAccepted) {
  VcsimOptions options;
  auto sim = Vcsim::Start(options);
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  sim_ = std::move(sim).value();
  model::Host h;
  h.Address = "127.0.0.1";
  h.VCenterIP = sim_->host_port();
  h.Username = sim_->username();
  h.Password = sim_->password();
  SetCurrentHosts({h});
  auto m = Facade();
  const size_t hosts = Lines(Govc({"find", "/", "-type", "h"})).size();
  auto store = checksum::NewHandler(config::NewCfgService([this] { return configPath_; }), log_.log,
                                    std::make_shared<config::sConfig>());
  auto agent = std::make_shared<registration::testing::RecordingAgentClient>();
  auto delivery = std::make_shared<broadcast::BroadCast>(store, agent, clock::NewClock(), log_.log);
  broadcast::classicBroadcaster events(EventsKind(), m, "/data", "/events", delivery, log_.log);
  auto run = [&] { ASSERT_FALSE(events.Broadcast("tx", runtime::Context::Background(), nullptr)); };

  // Run 1: the agent core refuses one of the host's records.
  agent->Script({registration::testing::Status(500)});
  run();
  ASSERT_EQ(agent->Sent().size(), hosts) << log_.Text();
  // Run 2: accepted.
  run();
  // Run 3.
  run();
  ASSERT_EQ(agent->Sent().size(), 3 * hosts);
  ASSERT_EQ(service_->filters.size(), 3 * hosts);
  auto window = [&](size_t run) { return *service_->filters[run * hosts].time; };
  for (size_t r = 0; r < 3; ++r) {
    for (size_t k = 1; k < hosts; ++k) {
      EXPECT_EQ(*service_->filters[r * hosts + k].time->beginTime, *window(r).beginTime);
    }
  }
  // The refused window is asked for again, to its own present; the
  // accepted one is not.
  EXPECT_EQ(*window(1).beginTime, *window(0).beginTime);
  EXPECT_GT(*window(1).endTime, *window(0).endTime);
  EXPECT_EQ(*window(2).beginTime, *window(1).endTime);
  EXPECT_FALSE(service_->filters[2 * hosts].entity.has_value()) << "the whole vCenter's events";
  auto stored = store->GetChecksumData("tx", model::kChecksumEvent, h.Address);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->LastSnapshotSentAt.Point(), *window(2).endTime);

  // The simulator ignores the time range, so every record of a run holds
  // the same events, those of the whole vCenter; the window is not in them.
  const auto sent = agent->Sent();
  const nlohmann::json first = nlohmann::json::parse(sent[2 * hosts].body);
  ASSERT_FALSE(first["events"].empty());
  for (size_t k = 2 * hosts; k < sent.size(); ++k) {
    const nlohmann::json record = nlohmann::json::parse(sent[k].body);
    EXPECT_EQ(record["events"], first["events"]);
    EXPECT_EQ(record.size(), first.size()) << sent[k].body;
  }
}

// A direct ESXi host configured by its endpoint, as an address and port or
// as a name and port: every classic kind finds its one host system (the
// simulator's management address is 127.0.0.1).
TEST_F(MetricsVcsimTest, DirectHostByEndpoint) {
  VcsimOptions options;
  options.esx = true;
  auto sim = Vcsim::Start(options);
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  sim_ = std::move(sim).value();
  const std::string port = sim_->host_port().substr(sim_->host_port().rfind(':'));
  for (const std::string& address : {sim_->host_port(), "localhost" + port}) {
    SCOPED_TRACE(address);
    model::Host h;
    h.Address = address;
    h.UUID = "esx-uuid";
    h.Username = sim_->username();
    h.Password = sim_->password();
    SetCurrentHosts({h});
    auto m = Facade();

    auto perf = m->Performance("tx");
    ASSERT_TRUE(perf.ok());
    ASSERT_EQ(perf->Data.size(), 1u) << log_.Text();
    EXPECT_FALSE(perf->Data[0]->IsVCenter);
    auto cores = Lines(Govc({"object.collect", "-s", Lines(Govc({"find", "/", "-type", "h"}))[0],
                             "summary.hardware.numCpuCores"}));
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(perf->Data[0]->PerformanceMetrics->CPUCoresNum, std::stoll(cores[0]));

    auto datastores = m->Datastores("tx");
    ASSERT_EQ(datastores->Data.size(), 1u);
    EXPECT_FALSE(datastores->Data[0]->DataStores.empty());

    auto services = m->HostServices("tx");
    ASSERT_TRUE(services.ok());
    ASSERT_EQ(services->Data.size(), 1u) << log_.Text();
    EXPECT_FALSE(services->Data[0]->Services.empty());
    EXPECT_EQ(services->Data[0]->IPAddress, address);
    EXPECT_EQ(services->Data[0]->HostName, "127.0.0.1");
    auto sensors = m->Sensors("tx");
    ASSERT_TRUE(sensors.ok());
    ASSERT_EQ(sensors->Data.size(), 1u) << log_.Text();
    EXPECT_FALSE(sensors->Data[0]->Sensors.empty());
    auto events = m->Events("tx");
    ASSERT_TRUE(events.ok());
    ASSERT_EQ(events->Data.size(), 1u) << log_.Text();
    ASSERT_TRUE(events->Data[0]->Window.has_value());
    EXPECT_FALSE(log_.Has("no host system of the session is the host")) << log_.Text();
  }
}

// SOAP calls of one run of the five classic kinds.
std::map<std::string, int> RunClassic(metrics& m, const std::string& trace, size_t wantRecords) {
  const auto before = TracedSoapCalls(trace);
  using Op = runtime::Result<model::Metrics> (metrics::*)(const std::string&);
  for (Op op : {Op(&metrics::HostServices), Op(&metrics::Performance), Op(&metrics::Datastores),
                Op(&metrics::Sensors), Op(&metrics::Events)}) {
    auto got = (m.*op)("tx");
    EXPECT_TRUE(got.ok());
    if (got.ok()) {
      EXPECT_EQ(got->Data.size(), wantRecords);
    }
  }
  auto after = TracedSoapCalls(trace);
  for (auto& [method, n] : after) n -= before.count(method) ? before.at(method) : 0;
  return after;
}

// The server forgets the plugin's session (an idle time-out, an
// administrator's session.rm): the next run logs in once more and still
// collects every host; the runs after it keep the new session.
TEST_F(MetricsVcsimTest, ASessionTheServerForgotIsLoggedInAnewInTheSameRun) {
  StartVCenter(kAddresses);
  ASSERT_FALSE(HasFatalFailure());
  auto m = Facade();
  auto first = m->HostServices("tx-1");
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->Data.size(), kAddresses.size()) << log_.Text();
  int removed = 0;
  for (const std::string& line : Lines(Govc({"session.ls"}))) {
    if (line.find("vmwp-vim") == std::string::npos) continue;
    Govc({"session.rm", line.substr(0, line.find(' '))});
    ++removed;
  }
  ASSERT_EQ(removed, 1) << "the kinds' one session";
  const auto before = TracedSoapCalls(trace_);
  for (int run = 0; run < 3; ++run) {
    auto again = m->HostServices("tx-2");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->Data.size(), kAddresses.size()) << log_.Text();
  }
  auto after = TracedSoapCalls(trace_);
  EXPECT_EQ(after["Login"] - before.at("Login"), 1);
  EXPECT_FALSE(log_.Has("DataNotRetrivedErr")) << log_.Text();
}

// A host's collection costs the same number of calls however many VMs it
// runs, and each further host of a vCenter costs the same again.
TEST_F(MetricsVcsimTest, SoapCallsPerHostDoNotGrowWithTheInventory) {
  std::vector<int> byVMs;
  for (const char* vms : {"2", "40"}) {
    SCOPED_TRACE(vms);
    StartTracedEsx(vms);
    if (HasFatalFailure()) return;
    auto calls = RunClassic(*Facade(), trace_, 1);
    EXPECT_EQ(calls["Login"], 1) << "one session for every kind";
    EXPECT_EQ(calls["Logout"], 0) << "kept by the endpoint";
    byVMs.push_back(TotalCalls(calls));
  }
  EXPECT_EQ(byVMs[0], byVMs[1]);

  sim_.reset();
  std::filesystem::remove(trace_);
  StartVCenter(kAddresses);
  ASSERT_FALSE(HasFatalFailure());
  const HostList all = *CurrentHosts();
  SetCurrentHosts({all[0]});
  const int one = TotalCalls(RunClassic(*Facade(), trace_, 1));
  SetCurrentHosts({all[0], all[1]});
  const int two = TotalCalls(RunClassic(*Facade(), trace_, 2));
  SetCurrentHosts(all);
  auto three = RunClassic(*Facade(), trace_, 3);
  // The hosts of one vCenter share its session and its host index: one
  // login for every kind whatever the number of hosts, and each further
  // host costs the same calls of its own.
  EXPECT_EQ(three["Login"], 1);
  EXPECT_EQ(three["Logout"], 0);
  EXPECT_EQ(TotalCalls(three) - two, two - one);
  EXPECT_LT(TotalCalls(three), 3 * one);
}

// A record as it would travel, without the collection time.
std::string Comparable(const std::string& json) {
  static const std::regex kCreated(R"("createTimeUTC":"[^"]*",?)");
  return std::regex_replace(json, kCreated, "");
}

// Twenty hosts under one vCenter: one run of each kind logs in once and
// reads the hosts' systems a group at a time, and every host's record is
// the one it gets when collected alone (as each host was, with a session
// and a read of its own, before hosts shared their vCenter's).
TEST_F(MetricsVcsimTest, HostsOfOneVCenterShareOneLoginAndKeepTheirRecords) {
  std::vector<std::string> addresses;
  for (int i = 1; i <= 20; ++i) addresses.push_back("127.0.1." + std::to_string(i));
  // The default inventory's cluster of three hosts, and seventeen more.
  StartVCenter(addresses, {}, {"-standalone-host", "17"});
  ASSERT_FALSE(HasFatalFailure());
  const HostList all = *CurrentHosts();
  ASSERT_EQ(all.size(), addresses.size());

  using Classic = runtime::Result<model::Metrics> (metrics::*)(const std::string&);
  for (auto [name, op] :
       std::vector<std::pair<const char*, Classic>>{{"services", &metrics::HostServices},
                                                    {"datastores", &metrics::Datastores},
                                                    {"sensors", &metrics::Sensors}}) {
    SCOPED_TRACE(name);
    SetCurrentHosts(all);
    const auto before = TracedSoapCalls(trace_);
    auto shared = ((*Facade()).*op)("tx");
    auto after = TracedSoapCalls(trace_);
    EXPECT_EQ(after["Login"] - before.at("Login"), 1);
    EXPECT_EQ(after["Logout"], before.count("Logout") ? before.at("Logout") : 0)
        << "kept by the endpoint";
    if (std::string(name) == "services") {
      // The index, then the twenty hosts' systems in two reads.
      EXPECT_EQ(after["RetrievePropertiesEx"], 3);
      EXPECT_EQ(before.count("RetrievePropertiesEx"), 0u);
    }
    ASSERT_TRUE(shared.ok());
    ASSERT_EQ(shared->Data.size(), all.size()) << log_.Text();
    for (size_t i = 0; i < all.size(); ++i) {
      SetCurrentHosts({all[i]});
      auto alone = ((*Facade()).*op)("tx");
      ASSERT_TRUE(alone.ok());
      ASSERT_EQ(alone->Data.size(), 1u) << all[i].Address;
      EXPECT_EQ(json::Marshal(*shared->Data[i]).value(), json::Marshal(*alone->Data[0]).value())
          << all[i].Address;
    }
  }

  using Fanout = std::vector<model::NonVirtualizationData> (metrics::*)(const std::string&);
  const auto& log = log_.log;
  for (auto [name, collector, op] : std::vector<
           std::tuple<const char*, std::shared_ptr<vmware::NonVirtualizationMetrics>, Fanout>>{
           {"asset", vmware::asset::NewAsset(log), &metrics::Asset},
           {"systemstate", vmware::systemstate::NewSystemstate(), &metrics::Systemstate},
           {"hostsInventory", vmware::inventory::NewHostInventory(log), &metrics::HostInventory},
           {"relations", vmware::relations::NewRelations(log), &metrics::Relations}}) {
    SCOPED_TRACE(name);
    SetCurrentHosts(all);
    const auto before = TracedSoapCalls(trace_);
    auto shared = ((*Facade(collector)).*op)("tx");
    auto after = TracedSoapCalls(trace_);
    EXPECT_EQ(after["Login"] - before.at("Login"), 1);
    EXPECT_EQ(after["Logout"], before.count("Logout") ? before.at("Logout") : 0)
        << "kept by the endpoint";
    ASSERT_EQ(shared.size(), all.size()) << log_.Text();
    for (size_t i = 0; i < all.size(); ++i) {
      SetCurrentHosts({all[i]});
      auto alone = ((*Facade(collector)).*op)("tx");
      ASSERT_EQ(alone.size(), 1u) << all[i].Address;
      EXPECT_EQ(shared[i].Header, alone[0].Header);
      EXPECT_EQ(Comparable(shared[i].Data.json), Comparable(alone[0].Data.json)) << all[i].Address;
    }
  }
}

// The server's limit of event collectors per session, which bounds the
// events kind's collectors on an endpoint (the simulator's is 1000).
TEST_F(MetricsVcsimTest, ReadsTheServersCollectorLimit) {
  StartVCenter(kAddresses);
  ASSERT_FALSE(HasFatalFailure());
  vmware::metrics vm;
  const runtime::Context ctx = runtime::Context::Background();
  auto session = vm.NewClient(ctx, CurrentHosts()->front());
  ASSERT_TRUE(session.ok()) << session.error().Text();
  auto limit = vm.MaxEventCollectors(ctx, **session);
  ASSERT_TRUE(limit.ok()) << limit.error().Text();
  EXPECT_EQ(*limit, 1000);
  EXPECT_EQ(EventCollectorPlaces(limit), kMostEventCollectors);
}

// A host that goes between the run's read of the host index and its own
// read fails alone; the other hosts of the endpoint keep their records.
TEST_F(MetricsVcsimTest, HostGoneAfterTheIndexFailsAlone) {
  StartVCenter(kAddresses);
  ASSERT_FALSE(HasFatalFailure());
  const HostList all = *CurrentHosts();
  auto vm = std::make_shared<vmware::metrics>();
  EndpointRun run(vm);
  const runtime::Context ctx = runtime::Context::Background();
  auto session = run.Session(ctx, all[0]);
  ASSERT_TRUE(session.ok()) << session.error().Text();
  auto first = run.HostSystems(ctx, all[0], **session, {"config"});
  ASSERT_TRUE(first.ok()) << first.error().Text();
  ASSERT_EQ(first->size(), 1u);

  // The host goes once its guests went (the simulator refuses to remove a
  // host that runs any).
  const size_t gone = 1, kept = 2;
  const std::string path = paths_[all[gone].Address];
  auto ref =
      Lines(Govc({"find", "-i", "/", "-type", "h", "-name", path.substr(path.rfind('/') + 1)}));
  ASSERT_EQ(ref.size(), 1u);
  for (const std::string& vm : Lines(Govc({"find", "/", "-type", "m", "-runtime.host", ref[0]}))) {
    Govc({"vm.destroy", vm});
  }
  Govc({"object.destroy", paths_[all[gone].Address]});
  EXPECT_FALSE(run.HostSystems(ctx, all[gone], **session, {"config"}).ok());
  auto other = run.HostSystems(ctx, all[kept], **session, {"config"});
  ASSERT_TRUE(other.ok()) << other.error().Text();
  ASSERT_EQ(other->size(), 1u);
  EXPECT_EQ(vmware::GetNameByIPs(other->front()), all[kept].Address);
}

// One run of a collector-based kind costs the same number of calls per
// host however many VMs the host runs: VMs, datastores and networks are
// each read in one retrieval.
TEST_F(MetricsVcsimTest, CollectorSoapCallsPerHostDoNotGrowWithTheVMs) {
  // SOAP calls of one run of each collector-based kind, by kind.
  const auto runCollectors = [&](size_t wantRecords) {
    using Fanout = std::vector<model::NonVirtualizationData> (metrics::*)(const std::string&);
    model::PerformanceCounterConfig counters;
    counters.PerformancePaths.resize(2);
    counters.PerformancePaths[0].Path = {"cpu", "usage.average", "*", "int64"};
    counters.PerformancePaths[1].Path = {"mem", "usage.average", "", ""};
    const auto& log = log_.log;
    const std::vector<
        std::tuple<std::string, std::shared_ptr<vmware::NonVirtualizationMetrics>, Fanout>>
        kinds = {
            {"asset", vmware::asset::NewAsset(log), &metrics::Asset},
            {"systemstate", vmware::systemstate::NewSystemstate(), &metrics::Systemstate},
            {"hostsInventory", vmware::inventory::NewHostInventory(log), &metrics::HostInventory},
            {"relations", vmware::relations::NewRelations(log), &metrics::Relations},
            {"hostsPerformance", vmware::performance::NewHostsPerformance(log),
             &metrics::HostsPerformance},
            {"genericperformancecounterinfo",
             vmware::genericPerformance::NewHostsGenericPerformance(log), nullptr}};
    std::map<std::string, int> byKind;
    for (const auto& [kind, collector, fanout] : kinds) {
      auto facade = Facade(collector);
      const int before = TotalCalls(TracedSoapCalls(trace_));
      auto got =
          fanout ? ((*facade).*fanout)("tx") : facade->HostsGenericPerformance("tx", counters);
      EXPECT_EQ(got.size(), wantRecords) << kind;
      byKind[kind] = TotalCalls(TracedSoapCalls(trace_)) - before;
    }
    return byKind;
  };
  std::vector<std::map<std::string, int>> byVMs;
  for (const char* vms : {"2", "40"}) {
    SCOPED_TRACE(vms);
    StartTracedEsx(vms);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Lines(Govc({"find", "/", "-type", "m"})).size(), std::stoul(vms));
    byVMs.push_back(runCollectors(1));
  }
  EXPECT_EQ(byVMs[0], byVMs[1]);
  for (const auto& [kind, calls] : byVMs[0]) EXPECT_GT(calls, 0) << kind;
}

}  // namespace
}  // namespace vmwp::hosts
