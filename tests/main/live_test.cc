// The plugin's live half end to end, in vCenter mode: VM changes made with
// govc reach the agent core as the host's relations and then the machine's
// guest record; a host whose probe stops answering is reported down once
// and back once.
#include "main/fleet_fixture.h"

#include <functional>
#include <iostream>
#include <sstream>

namespace vmwp::main {
namespace {

using namespace e2e;  // NOLINT: the fixtures and their helpers
using nlohmann::json;
namespace fs = std::filesystem;

class LiveTest : public VCenterFleetTest {
 protected:
  // Only the live half: no periodic kind, the two broker paths of the
  // changes.
  void WriteLiveConfig() {
    json cfg = json::parse(ReadAll(dir_ / "cfg.json"));
    cfg["enableRealTimeEvent"] = true;
    cfg["brokerPath"] = {{"relations", "/broker/relations"},
                         {"hostsInventory", "/broker/hostsInventory"}};
    std::ofstream(dir_ / "cfg.json") << cfg.dump();
  }

  std::string Govc(const std::vector<std::string>& args) const {
    auto out = sim_->Govc(args);
    EXPECT_TRUE(out.ok() && out->status.Success()) << (out.ok() ? out->err : out.error().Text());
    std::string text = out.ok() ? out->out : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // The inventory path of a VM on the host with hardware UUID `uuid`.
  std::string VmOf(const std::string& uuid) const {
    std::istringstream hosts(Govc({"find", "/", "-type", "h"}));
    for (std::string path; std::getline(hosts, path);) {
      if (Govc({"object.collect", "-s", path, "hardware.systemInfo.uuid"}) != uuid) continue;
      const std::string refs = Govc({"object.collect", "-s", path, "vm"});
      const std::string first = refs.substr(0, refs.find(','));
      return Govc({"ls", "-L", first});
    }
    return "";
  }

  // The guest records of the machine `ref` ("vm-55") for the host `uuid`.
  std::size_t GuestRecordsOf(const std::string& uuid, const std::string& ref) const {
    std::size_t n = 0;
    for (const json& r : Changes("/broker/hostsInventory", uuid)) {
      for (const json& g : r["body"].value("guests", json::array())) {
        n += g.value("morefId", "") == ref;
      }
    }
    return n;
  }

  // Switches the machine's power the other way.
  void Toggle(const std::string& vm) const {
    const bool on = Govc({"object.collect", "-s", vm, "runtime.powerState"}) == "poweredOn";
    Govc({"vm.power", on ? "-off" : "-on", vm});
  }

  // Ends every session of the plugin on the simulator, as an administrator
  // or an idle time-out does.
  void EndPluginSessions() const {
    std::istringstream lines(Govc({"session.ls"}));
    int ended = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("vmwp-vim/") == std::string::npos) continue;
      Govc({"session.rm", line.substr(0, line.find_first_of(" \t"))});
      ++ended;
    }
    EXPECT_GT(ended, 0);
  }

  std::vector<json> Changes(const std::string& broker, const std::string& uuid) const {
    return RecordsWhere([&](const json& r) {
      return r.value("path", "") == kDataPath && Header(r, "Lumora-Esxi-Host-Id") == uuid &&
             Header(r, "Lumora-Plugin-Broker-Path") == broker;
    });
  }
};

TEST_F(LiveTest, VmChangesAndHostStatusReachTheAgentCore) {
  WriteLiveConfig();
  WriteHosts(hosts_);
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  const HostEntry& a = hosts_[0];
  const std::string vm = VmOf(a.uuid);
  ASSERT_FALSE(vm.empty());
  const std::string name = vm.substr(vm.rfind('/') + 1);
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid}));

  // The listeners subscribe after start-up; a change made before that is
  // not theirs to see, so the power is switched until one arrives. Each
  // switch is given long enough that a slow delivery of it is not taken for
  // a lost one (the next switch would then send a second guest record).
  bool arrived = false;
  for (int attempt = 0; attempt < 6 && !arrived; ++attempt) {
    Govc({"vm.power", attempt % 2 == 0 ? "-off" : "-on", vm});
    arrived =
        testsupport::Eventually([&] { return !Changes("/broker/hostsInventory", a.uuid).empty(); },
                                std::chrono::seconds(20), std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(arrived) << ReadAll(log_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto relations = Changes("/broker/relations", a.uuid);
  const auto guests = Changes("/broker/hostsInventory", a.uuid);
  ASSERT_FALSE(relations.empty());
  ASSERT_EQ(guests.size(), 1u) << "one change, one guest record";
  // The relations came first, and each message has the listener's headers.
  EXPECT_LT(relations.front().value("time", ""), guests.front().value("time", ""));
  for (const json& r : {relations.front(), guests.front()}) {
    EXPECT_EQ(LumoraHeaders(r),
              (std::map<std::string, std::string>{
                  {"Lumora-Esxi-Host-Id", a.uuid},
                  {"Lumora-Ipaddress", a.address},
                  {"Lumora-Regid", a.regID},
                  {"Lumora-Plugin-Broker-Path", Header(r, "Lumora-Plugin-Broker-Path")},
                  {"X-Request-Id", Header(r, "X-Request-Id")}}))
        << r.dump();
  }
  const json& guest = guests.front()["body"];
  EXPECT_EQ(guest.value("isVCenter", false), true) << guest.dump();
  ASSERT_EQ(guest.value("guests", json::array()).size(), 1u) << guest.dump();
  EXPECT_EQ(guest["guests"][0].value("vmState", ""),
            Govc({"object.collect", "-s", vm, "runtime.powerState"}));
  std::set<std::string> related;
  for (const auto& g : relations.back()["body"].value("relatedTo", json::array())) {
    related.insert(g.value("name", ""));
  }
  EXPECT_TRUE(related.count(name)) << relations.back().dump();
  // Nothing for the hosts whose VMs did not change.
  EXPECT_TRUE(Changes("/broker/hostsInventory", hosts_[1].uuid).empty());

  // A host whose probe fails is reported down once, and back once.
  EXPECT_TRUE(Statuses(a.address).empty());
  fronts_[0]->SetProbeUp(false);
  ASSERT_TRUE(Eventually([&] { return !Statuses(a.address).empty(); }));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  fronts_[0]->SetProbeUp(true);
  ASSERT_TRUE(Eventually([&] { return Statuses(a.address).size() >= 2; }));
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid}));
  const auto statuses = Statuses(a.address);
  ASSERT_EQ(statuses.size(), 2u) << json(statuses).dump();
  const json& down = statuses[0]["body"]["Message"];
  const json& up = statuses[1]["body"]["Message"];
  EXPECT_EQ(down.value("uuid", ""), a.uuid);
  EXPECT_EQ(down.value("hoststate", ""), "poweredOff");
  EXPECT_NE(down.value("error", ""), "");
  EXPECT_EQ(up.value("hoststate", ""), "poweredOn");
  EXPECT_EQ(up.value("error", "x"), "");
  EXPECT_TRUE(Statuses(hosts_[1].address).empty());
  ExpectNoPasswordInLog();
}

// The listeners follow the vCenter through a loss of their session, a
// restart of the server (with the same inventory) and a host-list update
// that starts their next generation: the changes made after each arrive
// within seconds, each reported once.
TEST_F(LiveTest, VmChangesArriveAfterASessionLossAndAServerRestart) {
  WriteLiveConfig();
  WriteHosts(hosts_);
  StartCore();
  StartPlugin();
  ASSERT_FALSE(HasFatalFailure());
  const HostEntry& a = hosts_[0];
  const std::string vm = VmOf(a.uuid);
  ASSERT_FALSE(vm.empty());
  const std::string ls = Govc({"ls", "-i", vm});
  const std::string ref = ls.substr(ls.find(':') + 1);
  ASSERT_TRUE(HeartbeatsGoOn({a.uuid}));
  bool arrived = false;
  for (int attempt = 0; attempt < 6 && !arrived; ++attempt) {
    Toggle(vm);
    arrived = testsupport::Eventually([&] { return GuestRecordsOf(a.uuid, ref) > 0; },
                                      std::chrono::seconds(20), std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(arrived) << ReadAll(log_);
  std::this_thread::sleep_for(std::chrono::seconds(2));

  struct Loss {
    const char* name;
    std::function<void()> make;
  };
  const Loss losses[] = {
      {"every session of the plugin ended", [&] { EndPluginSessions(); }},
      {"the vCenter restarted", [&] { ASSERT_FALSE(sim_->Restart()); }},
      // The listeners of the next generation start while the changes are
      // made: what neither generation saw as it happened is read from the
      // history.
      {"a host-list update started the next generation", [&] { ASSERT_TRUE(SendHostsUpdate()); }},
  };
  constexpr std::size_t kChanges = 3;
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.name);
    const std::size_t before = GuestRecordsOf(a.uuid, ref);
    const std::size_t generations = LogCount("Config reload stopping listening");
    loss.make();
    const auto lost = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kChanges; ++i) Toggle(vm);
    ASSERT_TRUE(testsupport::Eventually([&] { return GuestRecordsOf(a.uuid, ref) > before; },
                                        std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << ReadAll(log_);
    const auto first = std::chrono::steady_clock::now() - lost;
    std::cout << "[ measure  ] " << loss.name << ": first change after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(first).count() << " ms\n";
    EXPECT_TRUE(
        testsupport::Eventually([&] { return GuestRecordsOf(a.uuid, ref) >= before + kChanges; },
                                std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << ReadAll(log_);
    // Nothing more comes: none twice.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(GuestRecordsOf(a.uuid, ref), before + kChanges) << ReadAll(log_);
    // The host-list update did end a generation (a restart may end one
    // too: the hosts are rebuilt when their vCenter is back).
    if (std::string(loss.name).find("host-list") != std::string::npos) {
      EXPECT_GT(LogCount("Config reload stopping listening"), generations);
    }
  }
}

}  // namespace
}  // namespace vmwp::main
