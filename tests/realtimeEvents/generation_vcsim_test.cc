// A generation's listeners against the simulator's vCenter: three hosts on
// one session are followed over one stream (one attempt for all of them,
// one task besides the workers), and a power change of a machine on the
// second host reaches that host's records and only that host's.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "logger/log_capture.h"
#include "realtimeEvents/follow.h"
#include "realtimeEvents/generation.h"
#include "runtime/task.h"
#include "support/eventually.h"
#include "support/start_vcsim.h"
#include "support/unused_vsphere.h"
#include "vim/property_collector.h"
#include "vim/view.h"
#include "vim/xml.h"

namespace vmwp::realtimeEvents {
namespace {

using namespace std::chrono_literals;

// The host systems a listener reads again: the one of the host's address,
// as the test set it up. Nothing else is asked of it.
class HostSystemsByAddress final : public testsupport::UnusedVSphere {
 public:
  std::map<std::string, vim::ManagedObjectReference> systems;

  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context&, const vim::Session&, const model::Host& host,
      const std::vector<std::string>&) const override {
    vim::types::HostSystem hs;
    hs.self = systems.at(host.Address);
    return std::vector<vim::types::HostSystem>{hs};
  }
};

TEST(GenerationVcsimTest, TheHostsOfASessionShareOneStreamAndEachGetsItsOwnChanges) {
  auto sim = testsupport::StartVcsim();
  ASSERT_NE(sim, nullptr);
  const runtime::Context background = runtime::Context::Background();
  auto session =
      vim::Session::Connect(background, sim->url(), vim::TlsSettings{false, sim->ca_file()});
  ASSERT_TRUE(session.ok()) << session.error().Text();

  // Three hosts with machines, and a machine of the second.
  auto view = vim::CreateContainerView(background, **session, (*session)->content().rootFolder,
                                       {"VirtualMachine"}, true);
  ASSERT_TRUE(view.ok()) << view.error().Text();
  auto vms = vim::RetrieveFromView(background, **session, *view, "VirtualMachine",
                                   {"name", "runtime.host"});
  ASSERT_TRUE(vms.ok()) << vms.error().Text();
  std::vector<vim::ManagedObjectReference> systems;
  std::map<std::string, std::pair<std::string, vim::ManagedObjectReference>> vmOf;  // by host
  for (const vim::ObjectContent& o : vms->objects) {
    const vim::ManagedObjectReference host = vim::DecodeMoRef(o.Get("runtime.host"));
    if (vmOf.count(host.value)) continue;
    vmOf[host.value] = {o.Get("name").text().get(), o.obj};
    systems.push_back(host);
  }
  ASSERT_GE(systems.size(), 3u);
  systems.resize(3);

  auto metrics = std::make_shared<HostSystemsByAddress>();
  std::vector<model::Host> hosts;
  for (std::size_t i = 0; i < systems.size(); ++i) {
    model::Host& h = hosts.emplace_back();
    h.Address = "10.0.0." + std::to_string(i + 1);
    h.UUID = "uuid-" + std::to_string(i + 1);
    h.RegID = "reg-" + std::to_string(i + 1);
    metrics->systems[h.Address] = systems[i];
  }

  auto log = logger::testing::CaptureLog("generation-vcsim-test");
  std::mutex mu;
  std::vector<std::vector<vim::ManagedObjectReference>> follows;
  Options o;
  o.metrics = metrics;
  o.log = log.log;
  o.newRelations = [] { return std::make_shared<testing::FakeRelations>(); };
  o.newGuest = [] { return std::make_shared<testing::FakeGuests>(); };
  o.follow = [&](const runtime::Context& ctx, const vim::Session& s,
                 const std::vector<FollowedHost>& followed, const FollowHandlers& handlers) {
    {
      std::lock_guard lock(mu);
      auto& entities = follows.emplace_back();
      for (const FollowedHost& h : followed) entities.push_back(h.entity);
    }
    return FollowSessionEvents(ctx, s, followed, handlers);
  };
  o.afterChange = 10ms;
  o.afterCreate = 10ms;
  o.workers = 2;

  auto [ctx, cancel] = runtime::WithCancel(background);
  model::EventChangeQueue queue;
  std::vector<model::EventChangeData> got;
  std::thread sender([&, ctx = ctx] {
    while (auto change = queue.Recv(ctx)) {
      std::lock_guard lock(mu);
      got.push_back(std::move(*change));
    }
  });
  runtime::WaitGroup tasks;
  const std::size_t before = runtime::RunningTasks();
  {
    auto generation = std::make_shared<Generation>(std::make_shared<const Options>(o), ctx,
                                                   "tx-vcsim", queue, config::BrokerPath{}, &tasks);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      vim::types::HostSystem hs;
      hs.self = systems[i];
      generation->AddListener(nullptr, *session, hosts[i], hs);
    }
    generation->StartAll();
  }
  EXPECT_EQ(runtime::RunningTasks() - before, 1u + o.workers);

  // The stream may still be starting when the first change is made: the
  // machine is switched until its changes arrive.
  const auto& [vmName, vmRef] = vmOf.at(systems[1].value);
  auto count = [&] {
    std::lock_guard lock(mu);
    return got.size();
  };
  bool arrived = false;
  for (int attempt = 0; attempt < 6 && !arrived; ++attempt) {
    auto run = sim->Govc({"vm.power", attempt % 2 == 0 ? "-off" : "-on", vmName});
    ASSERT_TRUE(run.ok() && run->status.Success()) << (run.ok() ? run->err : run.error().Text());
    arrived = testsupport::Eventually([&] { return count() >= 2; }, 5s, 50ms);
  }
  ASSERT_TRUE(arrived) << log.Text();
  std::this_thread::sleep_for(1s);
  cancel();
  sender.join();
  tasks.Wait();

  ASSERT_EQ(follows.size(), 1u) << "one stream, followed once";
  EXPECT_EQ(follows[0], systems);
  ASSERT_GE(got.size(), 2u);
  for (const model::EventChangeData& change : got) {
    EXPECT_EQ(change.Header.at("Lumora-Esxi-Host-Id"), "uuid-2") << change.Data.json;
  }
  EXPECT_NE(got[0].Data.json.find("\"system\":\"" + systems[1].value + "\""), std::string::npos)
      << got[0].Data.json;
  EXPECT_NE(got[1].Data.json.find("\"morefId\":\"" + vmRef.value + "\""), std::string::npos)
      << got[1].Data.json;
}

}  // namespace
}  // namespace vmwp::realtimeEvents
