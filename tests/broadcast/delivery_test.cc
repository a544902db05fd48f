/*
 * Runs the delivery service against a real checksum store, a recording agent client and a clock
 * set by hand, and checks what is sent, stored, logged and returned. A delivery takes its
 * transaction and the host address from the caller's headers, and the address together with the
 * kind picks the stored entry. With validation on, content whose checksum is already stored is
 * held back until its snapshot interval runs out; an entry is written only after the agent core
 * has accepted the record. Kinds such as VMWareSensor have no stored entry and go out each time.
 */
#include "broadcast/delivery.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "broadcast/fakes.h"
#include "broadcast/run_counts.h"
#include "logger/log_capture.h"
#include "registration/recording_agent_client.h"

namespace vmwp::broadcast {
namespace {

using clock::testing::FixedClock;
using logger::testing::CaptureLog;
using registration::testing::RecordingAgentClient;
using registration::testing::Status;
using testing::Store;

constexpr const char* kTx = "0b6f8a52-3c1d-4e7f-9a2b-5c6d7e8f9a0b";
// The real current time and not a fixed date: the fixture hands its clock to the delivery service
// but not to the store, so stored times should lie close to the real ones.
const json::Time kSent = json::Time::Now();

// The address and the transaction each stand in just one of these headers, so a stored entry or a
// sent transaction that matches proves which header was read.
protocol::HeaderMap Headers(const std::string& address) {
  return {{"Lumora-Esxi-Host-Id", "host-1"},
          {"Lumora-Ipaddress", address},
          {"Lumora-Regid", "reg-1"},
          {"Lumora-Plugin-Broker-Path", "/svc"},
          {"X-Request-Id", kTx}};
}

// The text is put between the quotes without escaping, so it must hold no quote or backslash.
// Record("a") gives {"services":["a"]}.
model::Payload Record(const std::string& text) {
  model::Payload p;
  p.json = R"({"services":[")" + text + R"("]})";
  return p;
}

// Fails every checksum, otherwise the real store.
class NoChecksum final : public checksum::ChecksumServ {
 public:
  explicit NoChecksum(std::shared_ptr<checksum::ChecksumServ> real) : real_(std::move(real)) {}
  runtime::Result<model::ChecksumConfig> GetChecksumData(const std::string& tx,
                                                         std::string_view kind,
                                                         const std::string& address) override {
    return real_->GetChecksumData(tx, kind, address);
  }
  // The one call that does not go to the real store. The others do, so a test can look into the
  // same store afterwards and see that nothing was written.
  runtime::Result<std::string> GetMD5OnData(const model::Payload&) override {
    return runtime::Error::New("digest unavailable");
  }
  runtime::Error SetChecksumData(const std::string& tx, const std::string& checksum,
                                 const json::Time& time, std::string_view kind,
                                 const std::string& address) override {
    return real_->SetChecksumData(tx, checksum, time, kind, address);
  }
  bool ValidateChange(const std::string& tx, const std::string& checksum, std::string_view kind,
                      const std::string& address) override {
    return real_->ValidateChange(tx, checksum, kind, address);
  }
  runtime::Error ClearChecksumFile(const std::string& checksum, const json::Time& time,
                                   std::string_view kind, const std::string& address) override {
    return real_->ClearChecksumFile(checksum, time, kind, address);
  }

 private:
  std::shared_ptr<checksum::ChecksumServ> real_;
};

struct Fixture {
  // The delivery service is built in the body because it needs the agent and the clock, which are
  // declared after the store and so are not ready in the initializer list.
  explicit Fixture(const std::string& name, config::BrokerName intervals = Hour())
      : log(CaptureLog(name)), store(name, intervals) {
    delivery = std::make_shared<BroadCast>(store.handler, agent, clock, log.log);
  }
  // Intervals are in seconds. An hour is far longer than a test runs, so with these settings a
  // repeat is never due merely because time has passed.
  static config::BrokerName Hour() {
    config::BrokerName b;
    b.Service = b.Datastore = b.HostInfo = 3600;
    return b;
  }
  // Nothing is stored before the first store writes the file.
  model::ChecksumConfig Stored(std::string_view kind, const std::string& address) {
    if (!std::filesystem::exists(store.File())) return {};
    auto got = store.handler->GetChecksumData("", kind, address);
    // A fatal assertion can't be used in a function that returns a value, so a failed read is
    // recorded here and the caller goes on with an empty entry.
    EXPECT_TRUE(got.ok()) << got.error().Text();
    return got.ok() ? *got : model::ChecksumConfig{};
  }

  logger::testing::CapturedLog log;
  Store store;
  std::shared_ptr<RecordingAgentClient> agent = std::make_shared<RecordingAgentClient>();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kSent);
  // Declared last and so destroyed first, while the log and the store it was given are still
  // there.
  std::shared_ptr<BroadCast> delivery;
};

TEST(DeliveryTest, SendsTheRecordAsItIsWithTheCallersHeaders) {
  Fixture f("delivery-plain");
  const auto headers = Headers("10.0.0.1");
  // Nothing is scripted, so the agent answers 200. The body and the headers must arrive unchanged,
  // and the transaction is handed over separately as well.
  f.delivery->BroadcastToAgentCore("VMWareServices", "/vmware/data", headers, Record("ntpd"), true);
  auto sent = f.agent->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "SendJSONWithExtraHeader");
  EXPECT_EQ(sent[0].txid, kTx);
  EXPECT_EQ(sent[0].path, "/vmware/data");
  EXPECT_EQ(sent[0].body, Record("ntpd").json);
  EXPECT_EQ(sent[0].headers, headers);
}

// Two deliveries of the same content; what reaches the agent core and what
// the store holds afterwards.
struct RepeatCase {
  const char* name;
  const char* kind;
  // False sends the record even if it is unchanged, but an accepted record's checksum is stored
  // all the same.
  bool validate;
  std::vector<int> answers;  // status of each send
  int sends;
  bool stored;  // the store holds the record's checksum afterwards
  bool unchangedLogged;
};

// Each case delivers the same record twice. For services the first send stores the checksum and
// the second is held back, so one answer is enough. For "refused then accepted" the 500 stores
// nothing, so the second delivery finds no checksum to match, goes out again and is stored on the
// 200.
TEST(DeliveryTest, SameContentTwice) {
  const RepeatCase cases[] = {
      {"services", "VMWareServices", true, {200}, 1, true, true},
      {"datastores", "VMWareDatastore", true, {200}, 1, true, true},
      {"unchecked flag", "VMWareServices", false, {200, 200}, 2, true, false},
      {"sensors never tested", "VMWareSensor", true, {200, 200}, 2, false, false},
      {"collector kind", "", false, {200, 200}, 2, false, false},
      {"refused then accepted", "VMWareDatastore", true, {500, 200}, 2, true, false},
      {"refused twice", "VMWareServices", true, {500, 401}, 2, false, false},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the array is the index of the case, so the unchecked flag
    // case gets delivery-repeat-2. This works only while c is a reference into the array.
    Fixture f(std::string("delivery-repeat-") + std::to_string(&c - cases));
    std::vector<runtime::Result<protocol::Response>> script;
    for (int status : c.answers) script.push_back(Status(status));
    f.agent->Script(script);
    f.delivery->BroadcastToAgentCore(c.kind, "/d", Headers("10.0.0.2"), Record("a"), c.validate);
    if (c.answers[0] != 200) {
      // A refused record leaves the store as it was.
      EXPECT_TRUE(f.Stored(c.kind, "10.0.0.2").Value.empty());
    }
    // The clock moves on to the real time, still well within the hour, so only the checksum
    // decides about the second delivery.
    f.clock->Set(json::Time::Now());
    f.delivery->BroadcastToAgentCore(c.kind, "/d", Headers("10.0.0.2"), Record("a"), c.validate);
    EXPECT_EQ(f.agent->Sent().size(), static_cast<size_t>(c.sends));
    auto md5 = f.store.handler->GetMD5OnData(Record("a"));
    ASSERT_TRUE(md5.ok());
    // The expected checksum comes from the store itself, so the test does not depend on how it is
    // computed.
    EXPECT_EQ(f.Stored(c.kind, "10.0.0.2").Value, c.stored ? *md5 : "") << f.log.Text();
    EXPECT_EQ(f.log.Has("No change detected for data : " + Record("a").json +
                        " for monitoring group type : " + c.kind),
              c.unchangedLogged)
        << f.log.Text();
  }
}

// The caller learns whether the agent core took the record.
TEST(DeliveryTest, OutcomeSaysWhetherTheAgentCoreAccepted) {
  // The wanted list may be longer than the answers: an unchanged record is never sent and so uses
  // up no answer, as in the case with one 200 and two deliveries.
  struct Case {
    const char* name;
    const char* kind;
    std::vector<runtime::Result<protocol::Response>> answers;  // one per send
    bool encodes;
    std::vector<Delivery> want;  // one per delivery, the same record each
  };
  const Case cases[] = {
      {"accepted", "VMWareEvent", {Status(200)}, true, {Delivery::kAccepted}},
      {"refused", "VMWareEvent", {Status(500)}, true, {Delivery::kRefused}},
      {"not sent",
       "VMWareEvent",
       {runtime::Error::New("did not reach the agent core")},
       true,
       {Delivery::kFailed}},
      {"not encoded", "VMWareEvent", {}, false, {Delivery::kFailed}},
      {"unchanged",
       "VMWareServices",
       {Status(200)},
       true,
       {Delivery::kAccepted, Delivery::kUnchanged}},
      {"refused then unchanged is sent again",
       "VMWareDatastore",
       {Status(503), Status(200)},
       true,
       {Delivery::kRefused, Delivery::kAccepted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(std::string("delivery-outcome-") + std::to_string(&c - cases));
    f.agent->Script(c.answers);
    model::Payload p = Record("a");
    // The error in the payload stands for a failed encoding; the delivery must report kFailed
    // without asking the agent, which is why that case scripts no answer.
    if (!c.encodes) p.error = runtime::Error::New("json: unsupported value: NaN");
    for (Delivery want : c.want) {
      EXPECT_EQ(f.delivery->BroadcastToAgentCore(c.kind, "/d", Headers("10.0.0.9"), p, true), want);
    }
  }
}

// The second send goes out 30 seconds later only because validation is off. It must not move the
// snapshot time, or repeated unchecked sends would keep pushing back the next full snapshot.
TEST(DeliveryTest, UncheckedResendLeavesTheStoredSnapshotTime) {
  Fixture f("delivery-unchecked");
  const json::Time first = kSent;
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", Headers("10.0.0.3"), Record("a"), false);
  f.clock->Set(json::Time(first.Point() + std::chrono::seconds(30)));
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", Headers("10.0.0.3"), Record("a"), false);
  EXPECT_EQ(f.agent->Sent().size(), 2u);
  EXPECT_EQ(f.Stored("VMWareServices", "10.0.0.3").LastSnapshotSentAt, first);
  EXPECT_TRUE(f.log.Has("change detected  : false OR isFalse validateCheckSum : false for data " +
                        Record("a").json + " for monitoring group type:  VMWareServices"))
      << f.log.Text();
}

TEST(DeliveryTest, ExpiredSnapshotSendsAgainAndMovesTheSnapshotTime) {
  config::BrokerName intervals;
  // The first delivery is dated five minutes back, so with an interval of 60 seconds its snapshot
  // ran out 240 seconds ago. The same content is then sent again, and this time the stored time
  // moves.
  intervals.Service = 60;
  Fixture f("delivery-expired", intervals);
  const json::Time old(json::Time::Now().Point() - std::chrono::minutes(5));
  f.clock->Set(old);
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", Headers("10.0.0.4"), Record("a"), true);
  const json::Time now = json::Time::Now();
  f.clock->Set(now);
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", Headers("10.0.0.4"), Record("a"), true);
  EXPECT_EQ(f.agent->Sent().size(), 2u);
  EXPECT_EQ(f.Stored("VMWareServices", "10.0.0.4").LastSnapshotSentAt, now);
}

TEST(DeliveryTest, ChangedContentIsSentWithinTheSnapshotInterval) {
  Fixture f("delivery-changed");
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", Headers("10.0.0.5"), Record("a"), true);
  // The clock stands still between the two deliveries, so the new content alone causes the second
  // send, and its checksum replaces the first one.
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", Headers("10.0.0.5"), Record("b"), true);
  auto sent = f.agent->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, Record("b").json);
  EXPECT_EQ(f.Stored("VMWareServices", "10.0.0.5").Value,
            *f.store.handler->GetMD5OnData(Record("b")));
}

TEST(DeliveryTest, FailedChecksumSendsEveryTimeAndStoresNothing) {
  Fixture f("delivery-nochecksum");
  // The wrapper shares the fixture's store, and a second delivery service is built around it with
  // the same agent, clock and log, so the fixture's helpers still see everything.
  auto failing = std::make_shared<NoChecksum>(f.store.handler);
  BroadCast delivery(failing, f.agent, f.clock, f.log.log);
  // Without a checksum there is nothing to compare, so the record is sent rather than lost,
  // although validation is on and the content is the same.
  for (int i = 0; i < 2; ++i) {
    delivery.BroadcastToAgentCore("VMWareDatastore", "/d", Headers("10.0.0.6"), Record("a"), true);
  }
  EXPECT_EQ(f.agent->Sent().size(), 2u);
  EXPECT_TRUE(f.Stored("VMWareDatastore", "10.0.0.6").Value.empty());
  EXPECT_TRUE(
      f.log.Has("VMWareDatastore Broadcaster Failed to get checksun value. Error : "
                "digest unavailable"))
      << f.log.Text();
}

TEST(DeliveryTest, FailuresAreLoggedUnderTheKindsCode) {
  Fixture f("delivery-failures");
  // The two answers are used in order: the first delivery gets no response at all, the second gets
  // a 503. The log words the two differently, one with the error and one with the status code.
  f.agent->Script({runtime::Error::New("did not reach the agent core: refused"), Status(503)});
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", Headers("10.0.0.7"), Record("a"), true);
  f.delivery->BroadcastToAgentCore("", "/d", Headers("10.0.0.7"), Record("a"), false);
  EXPECT_TRUE(
      f.log.Has("VMWareServices Broadcaster Failed to send metric details. Error : did "
                "not reach the agent core: refused"))
      << f.log.Text();
  // The kind is empty for this delivery, so the message begins with the blank that would follow
  // its name.
  EXPECT_TRUE(f.log.Has(" Broadcaster Failed to send metric details. server response code : 503"))
      << f.log.Text();
  EXPECT_TRUE(f.Stored("VMWareServices", "10.0.0.7").Value.empty());

  // A record that could not be encoded never leaves.
  model::Payload bad;
  bad.error = runtime::Error::New("json: unsupported value: NaN");
  f.delivery->BroadcastToAgentCore("VMWareSensor", "/d", Headers("10.0.0.7"), bad, true);
  // The count is still the two sends from above; the record with the error added none.
  EXPECT_EQ(f.agent->Sent().size(), 2u);
  EXPECT_TRUE(f.log.Has("VMWareSensor Broadcaster")) << f.log.Text();
}

// Each record's fate comes back to the run that handed it on, which counts
// it.
TEST(DeliveryTest, EachRecordsOutcomeCountsForItsRun) {
  Fixture f("delivery-counted");
  model::Payload bad;
  bad.error = runtime::Error::New("json: unsupported value: NaN");
  struct Step {
    const char* kind;
    model::Payload record;
    std::optional<runtime::Result<protocol::Response>> answer;  // none: 200
    // The totals after this step and not its own share: each step raises exactly one count by one,
    // so the five steps end at 1 + 1 + 1 + 2 = 5.
    RunCounts after;
  };
  const Step steps[] = {
      {"VMWareServices", Record("a"), std::nullopt, {.sent = 1}},
      {"VMWareServices", Record("a"), std::nullopt, {.sent = 1, .unchanged = 1}},
      {"VMWareSensor", Record("a"), Status(503), {.sent = 1, .unchanged = 1, .refused = 1}},
      {"",
       Record("b"),
       runtime::Error::New("did not reach the agent core: refused"),
       {.sent = 1, .unchanged = 1, .refused = 1, .failed = 1}},
      {"VMWareSensor", bad, std::nullopt, {.sent = 1, .unchanged = 1, .refused = 1, .failed = 2}},
  };
  RunCounts counts;
  for (const Step& s : steps) {
    // An answer is scripted only for a step that names one. The second step is held back and sends
    // nothing, so an answer scripted for it would be left over for the step after it.
    if (s.answer) f.agent->Script({*s.answer});
    counts.Add(f.delivery->BroadcastToAgentCore(s.kind, "/d", Headers("10.0.0.8"), s.record, true));
    EXPECT_EQ(counts, s.after) << s.kind << " " << s.record.json;
  }
}

TEST(DeliveryTest, MissingHeadersGiveEmptyKeyAndTransaction) {
  Fixture f("delivery-noheaders");
  // Without an address both deliveries use the entry under the empty key, so the second finds the
  // checksum of the first and is held back.
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", {}, Record("a"), true);
  f.delivery->BroadcastToAgentCore("VMWareServices", "/d", {}, Record("a"), true);
  auto sent = f.agent->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].txid, "");
  EXPECT_EQ(f.Stored("VMWareServices", "").Value, *f.store.handler->GetMD5OnData(Record("a")));
}

// Every broadcaster task and the real-time sender share one delivery
// service and its clock.
TEST(DeliveryTest, ConcurrentDeliveriesKeepEveryHostsEntry) {
  Fixture f("delivery-concurrent");
  constexpr int kHosts = 8;
  std::vector<std::thread> threads;
  for (int h = 0; h < kHosts; ++h) {
    // The host number is captured by value because the loop changes it while the threads run. The
    // fixture is captured by reference, which holds because the threads are joined before it goes
    // away.
    threads.emplace_back([&f, h] {
      const std::string address = "10.1.0." + std::to_string(h);
      for (const char* kind : {"VMWareServices", "VMWareDatastore", "VMWareSensor"}) {
        f.delivery->BroadcastToAgentCore(kind, "/d", Headers(address), Record(address), true);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each of the 8 hosts sends three kinds with content of its own, so none is held back and 24
  // records arrive.
  EXPECT_EQ(f.agent->Sent().size(), 3u * kHosts);
  for (int h = 0; h < kHosts; ++h) {
    const std::string address = "10.1.0." + std::to_string(h);
    const std::string md5 = *f.store.handler->GetMD5OnData(Record(address));
    // All threads write to the same store, so an update that overwrote another thread's would show
    // up as a missing checksum among these 16 entries. The sensor kind is left out because it
    // stores nothing.
    EXPECT_EQ(f.Stored("VMWareServices", address).Value, md5) << address;
    EXPECT_EQ(f.Stored("VMWareDatastore", address).Value, md5) << address;
  }
}

}  // namespace
}  // namespace vmwp::broadcast
