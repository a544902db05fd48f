/*
 * Runs the hosts-info and vCenter-info broadcasters against a fake host manager and a recording
 * agent client and checks what is sent, logged and counted. The HostsInfo fixture adds a real
 * checksum store, so what one run stores decides what the next one sends, and the order of runs
 * within a test matters. The vCenter tests use no store and expect unchanged information to go out
 * again. Broadcast is used where only the error matters, Run where the counts do.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "broadcast/fakes.h"
#include "broadcast/hosts_info.h"
#include "broadcast/vcenter_info.h"

#include <optional>
#include <set>
#include "logger/log_capture.h"
#include "registration/recording_agent_client.h"

namespace vmwp::broadcast {
namespace {

using clock::testing::FixedClock;
using logger::testing::CaptureLog;
using registration::testing::RecordingAgentClient;
using registration::testing::Status;
using testing::FakeManager;
using testing::Store;
using testing::StubClient;
namespace rm = resourceModel::vmware;

constexpr const char* kTx = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// vms sets the number of virtual machines: HostSystem("h1", 2) gets h1-vm0 and h1-vm1, and 0
// leaves the list empty.
rm::HostSystem HostSystem(const std::string& uuid, int vms) {
  rm::HostSystem h;
  h.UUID = uuid;
  h.Product.Type = rm::HostType("esx");
  h.Product.Version = "7.0.3";
  h.NodeName = "node-" + uuid;
  for (int i = 0; i < vms; ++i) {
    rm::VirtualMachine vm;
    vm.UUID = uuid + "-vm" + std::to_string(i);
    vm.Name = "vm" + std::to_string(i);
    h.VirtualMachines.push_back(vm);
  }
  return h;
}

// A managed host whose client has a session (one that calls nowhere),
// unless `withSession` is false: its endpoint never gave it one.
vmware::HostData Managed(const std::string& uuid, const std::string& address, bool vc,
                         bool withSession = true) {
  vmware::HostData d;
  d.HostInformation.UUID = uuid;
  d.HostInformation.GUID = "guid-" + uuid;
  d.HostInformation.HostIPAddress = address;
  d.HostInformation.RegID = "reg-" + uuid;
  d.Client = std::make_shared<StubClient>(
      vc, withSession ? std::make_shared<vim::Session>(nullptr, "8.0") : nullptr);
  return d;
}

// A vCenter whose mapping holds three host systems, two of them managed.
struct HostsInfo {
  // hm, agent and clock are set up by their own initializers before this body runs. b is created
  // last because it needs the manager, the store's handler and the clock.
  explicit HostsInfo(const std::string& name, int64_t snapshotSeconds = 3600)
      : log(CaptureLog(name)), store(name, Intervals(snapshotSeconds)) {
    rm::Server vc;
    vc.UUID = "vc-uuid";
    vc.IsVCenter = true;
    vc.Hosts = {HostSystem("h1", 2), HostSystem("h2", 0), HostSystem("h3", 1)};
    hm->servers = std::vector<rm::Server>{vc};
    // h3 has no entry here, so its address, guid and registration id have no source and go out
    // empty.
    hm->hosts = {{"h1", Managed("h1", "10.0.0.1", true)}, {"h2", Managed("h2", "10.0.0.2", true)}};
    b = std::make_shared<hostsInfoBroadcaster>(hm, "/vmware/data", store.handler, clock, log.log);
  }
  static config::BrokerName Intervals(int64_t seconds) {
    config::BrokerName b;
    b.HostInfo = seconds;
    return b;
  }
  runtime::Error Run() { return b->Broadcast(kTx, runtime::Context::Background(), agent); }
  RunResult RunCounted() { return b->Run(kTx, runtime::Context::Background(), agent); }

  logger::testing::CapturedLog log;
  Store store;
  std::shared_ptr<FakeManager> hm = std::make_shared<FakeManager>();
  std::shared_ptr<RecordingAgentClient> agent = std::make_shared<RecordingAgentClient>();
  // Supplies the send times that get stored. It stands still at the construction time until a test
  // moves it with Set.
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(json::Time::Now());
  std::shared_ptr<hostsInfoBroadcaster> b;
};

TEST(HostsInfoTest, OneSendPerHostSystemEachAListOfOneServer) {
  HostsInfo f("hostsinfo-first");
  ASSERT_TRUE(f.Run().ok());
  auto sent = f.agent->Sent();
  ASSERT_EQ(sent.size(), 3u);
  const char* uuids[] = {"h1", "h2", "h3"};
  const char* addresses[] = {"10.0.0.1", "10.0.0.2", ""};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(uuids[i]);
    EXPECT_EQ(sent[i].path, "/vmware/data");
    EXPECT_EQ(sent[i].txid, kTx);
    // The first two hosts are managed; h3 must still carry all three headers, with the address and
    // registration id empty.
    const std::string managed = i < 2 ? std::string("reg-") + uuids[i] : "";
    const protocol::HeaderMap want{{"Lumora-Esxi-Host-Id", uuids[i]},
                                   {"Lumora-Ipaddress", addresses[i]},
                                   {"Lumora-Regid", managed}};
    EXPECT_EQ(sent[i].headers, want);

    const auto body = nlohmann::json::parse(sent[i].body);
    ASSERT_TRUE(body.is_array()) << sent[i].body;
    ASSERT_EQ(body.size(), 1u) << sent[i].body;
    const auto& server = body[0];
    EXPECT_EQ(server["uuid"], uuids[i]);
    EXPECT_EQ(server["guid"], i < 2 ? std::string("guid-") + uuids[i] : "");
    EXPECT_EQ(server["address"], addresses[i]);
    EXPECT_EQ(server["type"], "esx");
    EXPECT_EQ(server["version"], "7.0.3");
    // Each message wraps one host system in the vCenter's server entry, so the flag stays true
    // although uuid and address are the host's.
    EXPECT_EQ(server["isVCenter"], true);
    ASSERT_EQ(server["hosts"].size(), 1u);
    EXPECT_EQ(server["hosts"][0]["uuid"], uuids[i]);
    // The empty default keeps the check working when a host without machines has no such key.
    // Expected sizes are 2 for h1, 0 for h2 and 1 for h3.
    EXPECT_EQ(server["hosts"][0].value("virtualMachines", nlohmann::json::array()).size(),
              i == 0   ? 2u
              : i == 2 ? 1u
                       : 0u);

    // Stored under the payload's address, the empty one for the host that
    // is not managed.
    auto stored = f.store.handler->GetChecksumData("", kHostInfoKind, addresses[i]);
    ASSERT_TRUE(stored.ok());
    EXPECT_FALSE(stored->Value.empty());
  }
  EXPECT_TRUE(f.log.Has("hosts-info-broadcaster: sending host information with UUID h3"));
  EXPECT_TRUE(f.log.Has(
      "hosts-info-broadcaster: All host info broadcast completed,check log for failed broadcast"));
  EXPECT_FALSE(f.log.Has("No change detected"));
}

TEST(HostsInfoTest, UnchangedHostsAreNotSentAgainUntilTheirSnapshotExpires) {
  HostsInfo f("hostsinfo-unchanged", 60);
  ASSERT_TRUE(f.Run().ok());
  ASSERT_TRUE(f.Run().ok());
  EXPECT_EQ(f.agent->Sent().size(), 3u);
  EXPECT_TRUE(f.log.Has(" for monitoring group type : VMWareHostInfo and for esxiHost : 10.0.0.1"))
      << f.log.Text();

  // A changed host goes out at once; the others wait for their interval.
  f.hm->servers->front().Hosts[1].VirtualMachines.push_back({});
  ASSERT_TRUE(f.Run().ok());
  // Index 1 in the server list is h2, whose machine count went from 0 to 1, so the total grows
  // from 3 to 4 by that host alone.
  ASSERT_EQ(f.agent->Sent().size(), 4u);
  EXPECT_EQ(f.agent->Sent()[3].headers.at("Lumora-Esxi-Host-Id"), "h2");

  // The stored send times are older than the interval: everything again.
  f.clock->Set(json::Time(json::Time::Now().Point() - std::chrono::minutes(2)));
  // Removing the machine makes h2 differ from its last send again, which forces a fifth send and
  // stores it with the clock's time of two minutes ago.
  f.hm->servers->front().Hosts[1].VirtualMachines.pop_back();
  ASSERT_TRUE(f.Run().ok());  // stores h2 with the old time
  ASSERT_EQ(f.agent->Sent().size(), 5u);
  // Nothing changed this time, so h2 goes out only because its stored time, 120 seconds old, is
  // past the 60-second interval. h1 and h3 were stored before the clock was moved and stay quiet.
  // The age cannot be taken from the fixed clock, by which it would be 0.
  ASSERT_TRUE(f.Run().ok());
  EXPECT_EQ(f.agent->Sent().size(), 6u) << "h2's stored time is two minutes old";
}

TEST(HostsInfoTest, RefusedOrLostSendsAreLoggedAndNotStored) {
  HostsInfo f("hostsinfo-refused");
  // Answers are tied to the host and still hold in the second run. h1 gets a reply with a bad
  // status and counts as refused, h2 gets no reply and counts as failed, and h3 is accepted.
  f.agent->AnswerHost("h1", Status(401));
  f.agent->AnswerHost("h2", runtime::Error::New("did not reach the agent core: broken pipe"));
  RunResult run = f.RunCounted();
  ASSERT_TRUE(run.error.ok());
  EXPECT_EQ(run.counts, (RunCounts{.sent = 1, .refused = 1, .failed = 1}));
  EXPECT_TRUE(f.log.Has("hostInfoBroadcastError Server Response status code : 401"))
      << f.log.Text();
  EXPECT_TRUE(
      f.log.Has("hostInfoBroadcastError Failed to send Host details. Error : did not "
                "reach the agent core: broken pipe"))
      << f.log.Text();
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    // An empty checksum leaves the next run nothing to match, so both hosts are tried again. A
    // stored one would make the lost send look unchanged until the interval ran out.
    EXPECT_TRUE(f.store.handler->GetChecksumData("", kHostInfoKind, address)->Value.empty());
  }
  run = f.RunCounted();
  ASSERT_TRUE(run.error.ok());
  EXPECT_EQ(f.agent->Sent().size(), 5u);  // h1 and h2 again (and refused again), h3 unchanged
  EXPECT_EQ(run.counts, (RunCounts{.unchanged = 1, .refused = 1, .failed = 1}));
}

TEST(HostsInfoTest, HostListFailureEndsTheRun) {
  HostsInfo f("hostsinfo-nolist");
  f.hm->servers = runtime::Error::New("no managed hosts");
  runtime::Error err = f.Run();
  EXPECT_EQ(err.Text(), "failed to get host information: no managed hosts");
  EXPECT_TRUE(f.agent->Sent().empty());
  EXPECT_TRUE(f.log.Has("failed to get host information no managed hosts")) << f.log.Text();
}

TEST(VCenterInfoTest, OneSendPerVCenterManagedHostOnEveryRun) {
  auto log = CaptureLog("vcenterinfo");
  auto hm = std::make_shared<FakeManager>();
  // esx has a client that does not go through a vCenter, so it must not be sent: two hosts over
  // two runs make 4 sends.
  hm->hosts = {{"h1", Managed("h1", "10.0.0.1", true)},
               {"esx", Managed("esx", "10.0.0.9", false)},
               {"h2", Managed("h2", "10.0.0.2", true)}};
  auto agent = std::make_shared<RecordingAgentClient>();
  vcenterInfoBroadcaster b(hm, "/vmware/data", std::make_shared<testing::FakeVCenter>(), log.log);
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), agent).ok());
  }
  auto sent = agent->Sent();
  ASSERT_EQ(sent.size(), 4u);
  // A multiset keeps repeats, which shows that each host was sent twice, and leaves the order of
  // hosts out of the check.
  std::multiset<std::string> ids;
  for (const auto& m : sent) {
    ASSERT_EQ(m.headers.size(), 1u);
    ids.insert(m.headers.at("Lumora-Vcenter-Id"));
    EXPECT_EQ(m.path, "/vmware/data");
    EXPECT_EQ(m.body,
              R"({"name":"VMware vCenter Server","apiType":"VirtualCenter","UUID":"vc.example"})");
  }
  EXPECT_EQ(ids, (std::multiset<std::string>{"h1", "h1", "h2", "h2"}));
  EXPECT_TRUE(log.Has("Started Sending Vcenter Information"));
}

TEST(VCenterInfoTest, FailedSendsAreLoggedAndSkipped) {
  auto log = CaptureLog("vcenterinfo-fail");
  auto hm = std::make_shared<FakeManager>();
  hm->hosts = {{"h1", Managed("h1", "10.0.0.1", true)}, {"h2", Managed("h2", "10.0.0.2", true)}};
  auto agent = std::make_shared<RecordingAgentClient>();
  // Scripted answers are used up in send order. The manager's map yields h1 before h2, so h1 gets
  // the transport error and h2 the status 500.
  agent->Script({runtime::Error::New("did not reach the agent core: timeout"), Status(500)});
  vcenterInfoBroadcaster b(hm, "/d", std::make_shared<testing::FakeVCenter>(), log.log);
  RunResult run = b.Run(kTx, runtime::Context::Background(), agent);
  EXPECT_TRUE(run.error.ok());
  EXPECT_EQ(agent->Sent().size(), 2u);
  EXPECT_EQ(run.counts, (RunCounts{.refused = 1, .failed = 1}));
  EXPECT_TRUE(
      log.Has("VCenterBroadCastError failed to send information to agentcore for UUID h1 "
              "Error did not reach the agent core: timeout"))
      << log.Text();
  EXPECT_TRUE(log.Has(
      "VCenterBroadCastError Agent Core Returned NOT OK,Server Response status code : 500"));
}

// A host whose vCenter never gave it a session (its credentials are
// refused) has no vCenter to describe: nothing is sent for it, and the run
// counts it failed.
TEST(VCenterInfoTest, AHostWithoutASessionIsCountedFailedAndNotSent) {
  auto log = CaptureLog("vcenterinfo-nosession");
  auto hm = std::make_shared<FakeManager>();
  // The last argument drops the session while the client still reports a vCenter, so h1 is counted
  // as failed instead of being passed over like a host without a vCenter.
  hm->hosts = {{"h1", Managed("h1", "10.0.0.1", true, false)},
               {"h2", Managed("h2", "10.0.0.2", true)}};
  auto agent = std::make_shared<RecordingAgentClient>();
  vcenterInfoBroadcaster b(hm, "/d", std::make_shared<testing::FakeVCenter>(), log.log);
  RunResult run = b.Run(kTx, runtime::Context::Background(), agent);
  EXPECT_TRUE(run.error.ok());
  const auto sent = agent->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].headers.at("Lumora-Vcenter-Id"), "h2");
  EXPECT_EQ(run.counts, (RunCounts{.sent = 1, .failed = 1}));
}

}  // namespace
}  // namespace vmwp::broadcast
