// A listener generation against the simulator's direct host, through the
// real facade and listeners: VM changes made with govc reach the delivery
// service as the host's relations and then the machine's guest record; a
// removal as relations only. The generation's end stops its sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "broadcast/realtime.h"
#include "fakes.h"
#include "hosts/current_hosts.h"
#include "logger/log_capture.h"
#include "probe_server.h"
#include "runtime/strings.h"
#include "support/eventually.h"
#include "support/simulator_host.h"
#include "support/start_vcsim.h"

namespace vmwp::broadcast {
namespace {

using nlohmann::json;
using testing::Delivered;
using testing::RecordingDelivery;

std::string Trimmed(const std::string& s) {
  return std::string(runtime::TrimSpace(s));
}

class RealtimeVcsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vmware::testing::TrustTestCa();
    testsupport::VcsimOptions options;
    options.esx = true;
    sim_ = testsupport::StartVcsim(options);
    ASSERT_NE(sim_, nullptr);
    hosts::SetCurrentHosts({testsupport::SimulatorHost(*sim_, "uuid-esx", "reg-esx")});
    broker_.Relations = "/broker/relations";
    broker_.HostsInventory = "/broker/inventory";
  }
  void TearDown() override {
    End();
    hosts::SetCurrentHosts({});
  }

  void Begin() {
    std::tie(ctx_, cancel_) = runtime::WithCancel(runtime::Context::Background());
    generation_ = std::thread([this, ctx = ctx_] {
      realTimeEventBroadcaster rt(hosts::NewHostsMetrics(nullptr), "/vmware/data", delivery_,
                                  log_.log);
      rt.StartRealTimeEventListener(ctx, "tx-gen", broker_);
      ended_ = true;
    });
  }
  void End() {
    if (cancel_) cancel_();
    if (generation_.joinable()) generation_.join();
  }

  std::string Govc(const std::vector<std::string>& args) const {
    auto out = sim_->Govc(args);
    EXPECT_TRUE(out.ok() && out->status.Success()) << (out.ok() ? out->err : out.error().Text());
    return out.ok() ? Trimmed(out->out) : "";
  }

  // The plugin's sessions on the simulator (by their user agent).
  size_t Sessions() const {
    const std::string all = Govc({"session.ls", "-json"});
    const json parsed = json::parse(all, nullptr, false);
    size_t n = 0;
    if (parsed.is_discarded()) return n;
    for (const auto& s : parsed.value("SessionList", json::array())) {
      if (s.value("UserAgent", "").rfind("vmwp-vim/", 0) == 0) ++n;
    }
    return n;
  }

  // Changes `vm` with govc until a change arrives (the listener may still
  // be starting when the first change is made) and returns what arrived
  // after the last change, once `count` deliveries have.
  std::vector<Delivered> ChangeUntilDelivered(const std::vector<std::vector<std::string>>& changes,
                                              size_t count) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      for (const auto& args : changes) {
        const size_t before = delivery_->Got().size();
        Govc(args);
        if (testsupport::Eventually([&] { return delivery_->Got().size() >= before + count; },
                                    std::chrono::seconds(8), std::chrono::milliseconds(50))) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          auto got = delivery_->Got();
          return {got.begin() + static_cast<long>(before), got.end()};
        }
      }
    }
    return {};
  }

  std::unique_ptr<testsupport::Vcsim> sim_;
  config::BrokerPath broker_;
  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("realtime-vcsim-test");
  std::shared_ptr<RecordingDelivery> delivery_ = std::make_shared<RecordingDelivery>();
  runtime::Context ctx_;
  runtime::CancelFunc cancel_;
  std::thread generation_;
  std::atomic<bool> ended_{false};
};

TEST_F(RealtimeVcsimTest, VmChangesArriveAsRelationsThenTheGuest) {
  const std::string vm = Govc({"find", "/", "-type", "m", "-name", "*VM0"});
  ASSERT_FALSE(vm.empty());
  const std::string name = vm.substr(vm.rfind('/') + 1);
  const std::string moref = Govc({"ls", "-i", vm}).substr(std::string("VirtualMachine:").size());
  const size_t sessionsBefore = Sessions();
  Begin();
  ASSERT_TRUE(testsupport::Eventually([&] { return Sessions() > sessionsBefore; }))
      << log_.Text() << Govc({"session.ls", "-json"});

  // A power change: relations, then the guest in its new state.
  auto got = ChangeUntilDelivered(
      {{"vm.power", "-off", vm}, {"vm.power", "-on", vm}, {"vm.power", "-off", vm}}, 2);
  ASSERT_EQ(got.size(), 2u) << log_.Text();
  for (const Delivered& d : got) {
    EXPECT_EQ(d.dataPath, "/vmware/data");
    EXPECT_EQ(d.headers.at("Lumora-Esxi-Host-Id"), "uuid-esx");
    EXPECT_EQ(d.headers.at("Lumora-Regid"), "reg-esx");
    EXPECT_EQ(d.headers.at("Lumora-Ipaddress"), sim_->host_port());
    EXPECT_EQ(d.headers.at("X-Request-Id"), "tx-gen");
  }
  EXPECT_EQ(got[0].headers.at("Lumora-Plugin-Broker-Path"), "/broker/relations");
  const json relations = json::parse(got[0].json);
  std::set<std::string> related;
  for (const auto& r : relations.value("relatedTo", json::array())) related.insert(r["name"]);
  EXPECT_TRUE(related.count(name)) << got[0].json;

  EXPECT_EQ(got[1].headers.at("Lumora-Plugin-Broker-Path"), "/broker/inventory");
  const json guest = json::parse(got[1].json);
  EXPECT_EQ(guest.value("isVCenter", true), false);
  EXPECT_EQ(guest.value("hostType", ""), "ESXi");
  ASSERT_EQ(guest.value("guests", json::array()).size(), 1u) << got[1].json;
  EXPECT_EQ(guest["guests"][0].value("morefId", ""), moref) << got[1].json;
  const std::string state = Govc({"object.collect", "-s", vm, "runtime.powerState"});
  EXPECT_EQ(guest["guests"][0].value("vmState", ""), state) << got[1].json;

  // A removal: the relations only, without the machine.
  // A running machine is powered off first, and what that change sends is
  // awaited, so that none of it is counted with the removal.
  if (Govc({"object.collect", "-s", vm, "runtime.powerState"}) == "poweredOn") {
    const size_t beforeOff = delivery_->Got().size();
    Govc({"vm.power", "-off", "-force", vm});
    ASSERT_TRUE(testsupport::Eventually([&] { return delivery_->Got().size() >= beforeOff + 2; },
                                        std::chrono::seconds(20)))
        << log_.Text();
  }
  const size_t before = delivery_->Got().size();
  Govc({"vm.destroy", vm});
  ASSERT_TRUE(testsupport::Eventually([&] { return delivery_->Got().size() > before; },
                                      std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto removed = delivery_->Got();
  removed.erase(removed.begin(), removed.begin() + static_cast<long>(before));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].headers.at("Lumora-Plugin-Broker-Path"), "/broker/relations");
  EXPECT_EQ(removed[0].json.find("\"" + name + "\""), std::string::npos) << removed[0].json;

  // The generation ends with its context, and its session with it.
  End();
  EXPECT_TRUE(ended_);
  EXPECT_TRUE(testsupport::Eventually([&] { return Sessions() == sessionsBefore; }))
      << log_.Text() << Govc({"session.ls", "-json"});
  EXPECT_TRUE(log_.Has("Config reload stopping listening to previous event change"));
}

}  // namespace
}  // namespace vmwp::broadcast
