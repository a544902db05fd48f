/*
 * Drives registration end to end against fakes: host systems come from FakeVSphereClient, messages
 * land in a RecordingAgentClient, and the tests read back headers, bodies, logs and returned
 * errors. RegisterHost takes one UUID of the host map, asks vSphere for the host and sends the
 * record built from it; RegisterALLHost covers the whole map and goes on past failures. A host
 * behind a vCenter may be found through another entry's client. A failed query or send comes back
 * as an error, while a non-200 answer is only logged. The last test mixes registrations and
 * de-registrations on several threads.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "json/record.h"
#include "logger/log_capture.h"
#include "protocol/header_keys.h"
#include "registration/fake_vsphere_client.h"
#include "registration/recording_agent_client.h"
#include "registration/registration.h"
#include "registration/registration_impl.h"

namespace vmwp::registration {
namespace {

using resourceModel::agent::ProvisioningData;
using testing::EsxiHost;
using testing::FakeVSphereClient;
using testing::RecordingAgentClient;
using Hosts = std::vector<vim::types::HostSystem>;

constexpr const char* kTx = "7f0c1e2d-3a4b-4c5d-8e6f-001122334455";
constexpr const char* kPath = "/vmware/registration";

// Builds one configured host as the host map holds it. `ip` and `regID` are the configured values,
// which end up in headers and in the legacy id, unlike the address vSphere reports. A null client
// stands for a host without a connection.
vmware::HostData Entry(const std::string& uuid, const std::string& regID, const std::string& ip,
                       std::shared_ptr<vmware::Client> client) {
  vmware::HostData d;
  d.HostInformation.UUID = uuid;
  d.HostInformation.RegID = regID;
  d.HostInformation.HostIPAddress = ip;
  d.HostInformation.KeyName = "key-" + uuid;
  d.Client = std::move(client);
  return d;
}

// A client connected straight to an ESXi host and not to a vCenter, so it is asked for its own
// entry only.
std::shared_ptr<FakeVSphereClient> Direct(Hosts hosts) {
  return std::make_shared<FakeVSphereClient>(false, std::move(hosts));
}

ProvisioningData BodyOf(const testing::SentMessage& m) {
  ProvisioningData p;
  // Unmarshal returns an error that is false on success. An expect does not stop the caller, so
  // after a decoding failure the test goes on with whatever the record holds.
  EXPECT_FALSE(json::Unmarshal(m.body, p)) << m.body;
  return p;
}

class RegisterHostTest : public ::testing::Test {
 protected:
  // Declared before factory_, because the factory's initializer uses it and members are built in
  // the order of their declaration. Factory and service write to this one log.
  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("registration-test");
  std::shared_ptr<RegisterationFactory> factory_ =
      NewRegisterationFactory(NewRegistrationService(log_.log), log_.log);
  RecordingAgentClient agent_;
};

TEST_F(RegisterHostTest, HeaderRulesAndLegacyRegID) {
  struct Case {
    const char* name;
    std::string configuredUUID;
    std::string regID;
    Hosts reported;
    std::string wantLegacy;
    protocol::HeaderMap wantHeaders;
  };
  // The UUID that vSphere reports decides, not the configured one. If it is a key of the host map,
  // the configured address is added, and Lumora-Regid "0" too when no RegID is set. For
  // "hw-other", which is not in the map, only the host id goes out.
  const Case cases[] = {
      {"own hardware UUID without RegID",
       "hw-1",
       "",
       {EsxiHost("hw-1", "esx-1")},
       "0",
       {{"Lumora-Esxi-Host-Id", "hw-1"}, {"Lumora-Ipaddress", "10.1.1.1"}, {"Lumora-Regid", "0"}}},
      {"own hardware UUID with RegID",
       "hw-1",
       "9001",
       {EsxiHost("hw-1", "esx-1")},
       "9001",
       {{"Lumora-Esxi-Host-Id", "hw-1"}, {"Lumora-Ipaddress", "10.1.1.1"}}},
      {"reported UUID not configured",
       "cfg-1",
       "",
       {EsxiHost("hw-other", "esx-1")},
       "0",
       {{"Lumora-Esxi-Host-Id", "hw-other"}}},
      // The RegID goes with a reported host only: with none, "0" stands.
      {"no host system", "cfg-1", "55", {}, "0", {{"Lumora-Esxi-Host-Id", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh agent hides the fixture's, so the count of one message below holds for this row
    // alone.
    RecordingAgentClient agent;
    auto client = Direct(c.reported);
    HostMap hosts{{c.configuredUUID, Entry(c.configuredUUID, c.regID, "10.1.1.1", client)}};
    EXPECT_FALSE(factory_->RegisterHost(kTx, hosts, agent, kPath, c.configuredUUID));
    EXPECT_EQ(client->LastKinds(), (std::vector<std::string>{"HostSystem"}));
    // These three properties are the ones the record is built from; dropping one from the query
    // would leave its fields empty with a real vSphere, though not with the fake, which returns
    // whole hosts.
    EXPECT_EQ(client->LastPaths(), (std::vector<std::string>{"summary", "config", "hardware"}));
    auto sent = agent.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "SendJSONWithExtraHeader");
    EXPECT_EQ(sent[0].txid, kTx);
    EXPECT_EQ(sent[0].path, kPath);
    EXPECT_EQ(sent[0].headers, c.wantHeaders);
    EXPECT_EQ(BodyOf(sent[0]).Mapping.LegacyRegID, c.wantLegacy);
  }
}

TEST_F(RegisterHostTest, BodyIsTheRecordBuiltFromVSphere) {
  auto client = Direct({EsxiHost("hw-1", "esx-1.lab")});
  HostMap hosts{{"hw-1", Entry("hw-1", "", "10.1.1.1", client)}};
  const json::Time before = json::Time::Now();
  ASSERT_FALSE(factory_->RegisterHost(kTx, hosts, agent_, kPath, "hw-1"));
  auto sent = agent_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  const ProvisioningData got = BodyOf(sent[0]);
  EXPECT_GE(got.SysInfo.TimestampUTC.Point(), before.Point());

  ProvisioningData want;
  want.Mapping.LegacyRegID = "0";
  // Taken from the message itself, since the time of the call can't be known ahead; the check
  // against `before` above covers it.
  want.SysInfo.TimestampUTC = got.SysInfo.TimestampUTC;
  want.SysInfo.OSType = "vmnix-x86";
  want.SysInfo.OSName = "VMware ESXi 7.0.3 build-19193900";
  want.SysInfo.OSVersion = "7.0.3";
  want.SysInfo.HostName = "esx-1.lab";
  want.SysInfo.MACAddress = "00:50:56:aa:bb:cc";
  want.SysInfo.ProcessorType = "Intel(R) Xeon(R) Gold 6130";
  want.SysInfo.BiosSerial = "SN-esx-1.lab";
  want.SysInfo.VirtualMachineUUID = "hw-1";
  want.SysInfo.SystemManufacturerRef = "Dell Inc.";
  want.SysInfo.EndpointType = "Vmware-Esxi";
  want.PublicIPAddress = "10.0.0.2";
  want.VMHostUUID = "hw-1";
  // Compares the JSON text and not the decoded record, so a renamed, added or reordered member
  // fails here even where decoding would pass over it.
  EXPECT_EQ(sent[0].body, *json::Marshal(want));
  EXPECT_TRUE(log_.Has("Registering host with UUID hw-1")) << log_.Text();
  EXPECT_TRUE(log_.Has("Success : Registration for host with UUID  [hw-1]")) << log_.Text();
}

TEST_F(RegisterHostTest, QueryFailureIsWrappedAndNothingIsSent) {
  auto client = std::make_shared<FakeVSphereClient>(false, runtime::Error::New("connection reset"));
  HostMap hosts{{"hw-1", Entry("hw-1", "", "10.1.1.1", client)}};
  runtime::Error err = factory_->RegisterHost(kTx, hosts, agent_, kPath, "hw-1");
  // Two layers of context stand before the cause: RegisterHost's own, then that of the query for
  // the host object, then "connection reset".
  EXPECT_EQ(err.Text(),
            "In RegisterHost function failed to get host information: Error occured while "
            "getting host obj : connection reset");
  EXPECT_TRUE(agent_.Sent().empty());
}

TEST_F(RegisterHostTest, SendErrorIsReturnedAndNon200IsOnlyLogged) {
  HostMap hosts{{"hw-1", Entry("hw-1", "", "10.1.1.1", Direct({EsxiHost("hw-1", "esx-1")}))}};
  // The script is used up in order: the first call below gets the error and the second gets the
  // 503.
  agent_.Script(
      {runtime::Error::New("did not reach the agent core: refused"), testing::Status(503)});
  EXPECT_EQ(factory_->RegisterHost(kTx, hosts, agent_, kPath, "hw-1").Text(),
            "did not reach the agent core: refused");
  // A 503 is an answer, so the call reports no error and the refusal shows only in the log.
  EXPECT_FALSE(factory_->RegisterHost(kTx, hosts, agent_, kPath, "hw-1"));
  // Two calls made two messages, so neither failure led to a retry.
  EXPECT_EQ(agent_.Sent().size(), 2u);
  EXPECT_TRUE(
      log_.Has("UnableToSendRequest Error Occured : did not reach the agent core: refused "
               "Registration for host with UUID  [hw-1]"))
      << log_.Text();
  EXPECT_TRUE(
      log_.Has("Response Not OK Response Not ok : 503 Registration for host with UUID  "
               "[hw-1]"))
      << log_.Text();
}

// Two hosts of one vCenter, each reached through its own vCenter client:
// whichever entry finds a host, the registration carries that host's RegID.
TEST_F(RegisterHostTest, VCenterManagedHostsEachCarryTheirOwnRegID) {
  // Both clients report both hosts, hw-a first, so code that took the first host reported would
  // register hw-a twice. If hw-b is found through vcA, which is stored under hw-a, its RegID must
  // still be reg-b.
  const Hosts both{EsxiHost("hw-a", "esx-a"), EsxiHost("hw-b", "esx-b")};
  auto vcA = std::make_shared<FakeVSphereClient>(true, both);
  auto vcB = std::make_shared<FakeVSphereClient>(true, both);
  HostMap hosts{{"hw-a", Entry("hw-a", "reg-a", "10.0.0.11", vcA)},
                {"hw-b", Entry("hw-b", "reg-b", "10.0.0.12", vcB)}};
  factory_->RegisterALLHost(kTx, hosts, agent_, kPath);
  auto sent = agent_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  std::map<std::string, std::string> legacyByHost;
  for (const auto& m : sent) {
    // Keyed by host, so two messages for one host would leave a single key. Together with the
    // count of two above, the comparison below proves one message for each.
    legacyByHost[m.headers.at("Lumora-Esxi-Host-Id")] = BodyOf(m).Mapping.LegacyRegID;
    // The "0" header belongs to hosts without a RegID, and both hosts here have one.
    EXPECT_FALSE(m.headers.contains("Lumora-Regid"));
  }
  EXPECT_EQ(legacyByHost,
            (std::map<std::string, std::string>{{"hw-a", "reg-a"}, {"hw-b", "reg-b"}}));
  // The first message is expected to be hw-a's, which also pins the order in which the map is
  // walked.
  EXPECT_EQ(sent[0].headers.at("Lumora-Ipaddress"), "10.0.0.11");
}

TEST_F(RegisterHostTest, VCenterHostNobodyReportsFailsAfterAskingEveryVCenter) {
  auto broken = std::make_shared<FakeVSphereClient>(true, runtime::Error::New("vc-1 timed out"));
  // This vCenter answers, but with a host nobody asked for; a successful query must not be
  // mistaken for a match.
  auto other = std::make_shared<FakeVSphereClient>(true, Hosts{EsxiHost("hw-z", "esx-z")});
  // A direct host in the same map is never asked on behalf of another host.
  auto direct = Direct({EsxiHost("hw-x", "esx-x")});
  HostMap hosts{{"hw-a", Entry("hw-a", "", "10.0.0.11", broken)},
                {"hw-b", Entry("hw-b", "", "10.0.0.12", other)},
                {"hw-c", Entry("hw-c", "", "10.0.0.13", direct)}};
  runtime::Error err = factory_->RegisterHost(kTx, hosts, agent_, kPath, "hw-a");
  // The timeout of the first vCenter does not appear in the returned error, which says only that
  // no host was found. Its cause is in the log, as checked below.
  EXPECT_EQ(err.Text(),
            "In RegisterHost function failed to get host information: Not able to fetch "
            "Registration Information for ESXI Host");
  EXPECT_TRUE(agent_.Sent().empty());
  // One query to each vCenter shows that the error of the first did not end the search and that
  // neither was asked twice.
  EXPECT_EQ(broken->Queries(), 1);
  EXPECT_EQ(other->Queries(), 1);
  EXPECT_EQ(direct->Queries(), 0);
  EXPECT_TRUE(
      log_.Has("Error Code Error while Getting Host Data from One of the Virtual Center "
               "Error : vc-1 timed out"))
      << log_.Text();
}

TEST_F(RegisterHostTest, RegisterAllGoesOnPastFailingHosts) {
  // Stands for a configured host that was never connected; it must be skipped with a log entry,
  // without a null client being called.
  vmware::HostData noClient = Entry("cfg-none", "", "10.9.9.9", nullptr);
  // The entries fail at different stages: cfg-none has no client, hw-bad fails on sending and
  // hw-down on the query. By key the good host comes last, so it is reached only if none of them
  // ends the loop.
  HostMap hosts{
      {"cfg-none", noClient},
      {"hw-bad", Entry("hw-bad", "", "10.0.0.1", Direct({EsxiHost("hw-bad", "bad")}))},
      {"hw-down", Entry("hw-down", "", "10.0.0.2",
                        std::make_shared<FakeVSphereClient>(false, runtime::Error::New("down")))},
      {"hw-good", Entry("hw-good", "", "10.0.0.3", Direct({EsxiHost("hw-good", "good")}))},
  };
  agent_.AnswerHost("hw-bad", runtime::Error::New("did not reach the agent core: broken pipe"));
  factory_->RegisterALLHost(kTx, hosts, agent_, kPath);

  std::set<std::string> sentFor;
  for (const auto& m : agent_.Sent()) sentFor.insert(m.headers.at("Lumora-Esxi-Host-Id"));
  // hw-bad counts as sent, because the agent records a message before it answers with the error.
  // For cfg-none and hw-down there was no record to send.
  EXPECT_EQ(sentFor, (std::set<std::string>{"hw-bad", "hw-good"}));
  EXPECT_TRUE(
      log_.Has("HostNotFoundError Host entry with UUID cfg-none IP : 10.9.9.9 Key Name : "
               "key-cfg-none not registered, No Client Connection Found"))
      << log_.Text();
  EXPECT_TRUE(log_.Has("Success : Registration for host with UUID  [hw-good]"));
  EXPECT_TRUE(log_.Has("Error Occured : did not reach the agent core: broken pipe Registration"));
}

// Every host a registration was attempted for is told, with the agent
// core's answer or why there was none.
TEST_F(RegisterHostTest, EveryAttemptIsToldToTheOutcome) {
  // What the callback was given for one host: status 0 with an error text if no answer came, else
  // the agent core's status with an empty text. The defaulted comparison lets the whole map be
  // compared at once.
  struct Told {
    int status;
    std::string error;
    bool operator==(const Told&) const = default;
  };
  std::mutex mu;
  std::map<std::string, Told> told;
  // Built with a third argument, the outcome callback, which the fixture's factory goes without.
  auto factory =
      NewRegisterationFactory(NewRegistrationService(log_.log), log_.log,
                              [&](const std::string& uuid, int status, const runtime::Error& err) {
                                std::lock_guard lock(mu);
                                // Keyed by the UUID the callback names. A second call for the same
                                // host would overwrite the first, so the map shows the last
                                // outcome.
                                told[uuid] = {status, err ? err.Text() : ""};
                              });
  HostMap hosts{
      {"cfg-none", Entry("cfg-none", "", "10.9.9.9", nullptr)},
      {"hw-bad", Entry("hw-bad", "", "10.0.0.1", Direct({EsxiHost("hw-bad", "bad")}))},
      {"hw-down", Entry("hw-down", "", "10.0.0.2",
                        std::make_shared<FakeVSphereClient>(false, runtime::Error::New("down")))},
      {"hw-good", Entry("hw-good", "", "10.0.0.3", Direct({EsxiHost("hw-good", "good")}))},
      {"hw-refused", Entry("hw-refused", "", "10.0.0.4", Direct({EsxiHost("hw-refused", "r")}))},
  };
  agent_.AnswerHost("hw-bad", runtime::Error::New("did not reach the agent core: broken pipe"));
  // An answer with a bad status, in contrast to hw-bad above, where no answer arrives; the
  // outcomes must keep the two apart.
  agent_.AnswerHost("hw-refused", testing::Status(503));
  factory->RegisterALLHost(kTx, hosts, agent_, kPath);
  // The map is read without the lock, which relies on the callbacks having ended when
  // RegisterALLHost returns. The error texts are those RegisterHost returns, context included, and
  // the 503 comes with no error.
  EXPECT_EQ(told, (std::map<std::string, Told>{
                      {"cfg-none", {0, "no client connection to the host"}},
                      {"hw-bad", {0, "did not reach the agent core: broken pipe"}},
                      {"hw-down",
                       {0,
                        "In RegisterHost function failed to get host information: Error occured "
                        "while getting host obj : down"}},
                      {"hw-good", {200, ""}},
                      {"hw-refused", {503, ""}},
                  }));
}

TEST_F(RegisterHostTest, VCenterIsNeverRegistered) {
  auto client = std::make_shared<FakeVSphereClient>(true, Hosts{});
  EXPECT_EQ(factory_->RegisterVCenter(kTx, kPath, "vc", agent_, *client).Text(),
            "Registeration of Vcenter is not done");
  EXPECT_TRUE(agent_.Sent().empty());
  // The call is refused before vSphere is asked, so the text checked above is a fixed answer and
  // not a failed query.
  EXPECT_EQ(client->Queries(), 0);
}

TEST(RegistrationServiceTest, AllVCenterManagedHostsKeyedByHardwareUUID) {
  auto service = NewRegistrationService(logger::testing::CaptureLog("registration-all").log);
  FakeVSphereClient vc(true, Hosts{EsxiHost("hw-a", "esx-a"), EsxiHost("hw-b", "esx-b")});
  auto all = service->GetAllVCenterManagedHostRegistrationData(kTx, vc);
  ASSERT_TRUE(all.ok()) << all.error().Text();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at("hw-b").SysInfo.HostName, "esx-b");
  // The legacy id is left empty at this level: the service sees only what vSphere reports, while
  // the RegID or the "0" seen in sent messages depends on the configured entry.
  EXPECT_EQ(all->at("hw-a").Mapping.LegacyRegID, "");

  FakeVSphereClient broken(true, runtime::Error::New("gone"));
  // The leading space is part of the text.
  EXPECT_EQ(service->GetAllVCenterManagedHostRegistrationData(kTx, broken).error().Text(),
            " In GetAllVCenterManagedHostRegistrationData : Not able to fetch Registration "
            "Information VcenterManaged Host gone");
}

}  // namespace
}  // namespace vmwp::registration

namespace vmwp::registration {
namespace {

// Heartbeats register their hosts from tasks of their own while a host-list
// update de-registers others: the services share one map and one agent
// client.
TEST(RegistrationConcurrencyTest, RegistrationsAndDeRegistrationsAtOnce) {
  auto log = logger::testing::CaptureLog("registration-concurrency");
  auto factory = NewRegisterationFactory(NewRegistrationService(log.log), log.log);
  auto deregister = NewDeRegisterService("/vmware/heartbeat", log.log);
  testing::RecordingAgentClient agent;
  HostMap hosts;
  // The map is filled before the first thread starts; from then on the test only hands it to the
  // services.
  for (int i = 0; i < 4; ++i) {
    const std::string uuid = "hw-" + std::to_string(i);
    hosts[uuid] = Entry(uuid, "", "10.0.0." + std::to_string(i),
                        Direct({EsxiHost(uuid, "esx-" + std::to_string(i))}));
  }
  std::vector<std::thread> tasks;
  for (const auto& [uuid, entry] : hosts) {
    // `uuid = uuid` copies the key into the task, so the thread does not depend on the loop's
    // variables, which end with each turn. The rest is taken by reference and has to outlive the
    // threads.
    tasks.emplace_back(
        [&, uuid = uuid] { EXPECT_FALSE(factory->RegisterHost(kTx, hosts, agent, kPath, uuid)); });
  }
  tasks.emplace_back([&] { deregister->DeRegisterHosts(kTx, hosts, agent); });
  tasks.emplace_back([&] { factory->RegisterALLHost(kTx, hosts, agent, kPath); });
  // All threads must end before the messages are counted and before the locals they refer to go
  // away.
  for (auto& t : tasks) t.join();
  std::map<std::string, int> byMethod;
  for (const auto& m : agent.Sent()) ++byMethod[m.method];
  // Four heartbeats come from de-registering the four hosts. The eight registrations are the four
  // single calls plus four from RegisterALLHost, so a host is registered again even if another
  // thread has just done so.
  EXPECT_EQ(byMethod, (std::map<std::string, int>{{"SendHeartBeatToAgentCore", 4},
                                                  {"SendJSONWithExtraHeader", 8}}));
}

}  // namespace
}  // namespace vmwp::registration
