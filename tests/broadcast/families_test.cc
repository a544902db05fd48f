/*
 * Runs the classic, collector and generic performance broadcasters against fakes and checks which
 * records reach the delivery, with which headers, what is logged and what the run returns.
 * FakeMetrics hands its scripted records to the broadcaster's sink host by host, and the outcome
 * is read back from RecordingDelivery and the captured log. The fakes answer from whatever they
 * hold when called, so results must be scripted before Broadcast or Run. Record builders derive
 * identifiers from a short suffix, which lets the tests rebuild expected headers from a record's
 * position.
 */
#include <gtest/gtest.h>

#include "broadcast/classic.h"
#include "broadcast/collector.h"
#include "broadcast/fakes.h"
#include "logger/log_capture.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"

namespace vmwp::broadcast {
namespace {

// The table's kind of `key`, which the cases name.
const hosts::KindDescriptor& Kind(std::string_view key) {
  // The lookup result is unwrapped without a check, so a case has to name a key the table holds.
  return *hosts::FindKind(key).value();
}

using logger::testing::CaptureLog;
using testing::Delivered;
using testing::FakeMetrics;
using testing::RecordingDelivery;
namespace sm = resourceModel::serverMonitoring::vmware;

constexpr const char* kTx = "3f2e1d0c-9b8a-4765-8432-10fedcba9876";

std::shared_ptr<sm::HostData> HostRecord(const std::string& n, const std::string& type) {
  auto r = std::make_shared<sm::HostData>();
  r->MonitoringGroupType = type;
  r->UUID = "uuid-" + n;
  r->IPAddress = "10.0.0." + n;
  r->RegID = "reg-" + n;
  r->HostName = "esx-" + n;
  return r;
}

// A null before or after means that the kind logs no such line. errorText is the prefix expected
// in front of the collection error's own text.
struct ClassicCase {
  const char* key;
  const char* type;
  const char* before;  // debug line before the records, or null
  const char* after;   // info line after them, or null
  const char* errorText;
};

// Two tests loop over this table, so a new row has to fit the successful run as well as the failed
// one.
const ClassicCase kClassicCases[] = {
    {"performance", "VMWarePerformance", nullptr,
     "hosts-performance-broadcaster: message sent successfully",
     "failed to get performance information"},
    {"services", "VMWareServices", nullptr, "hosts-services-broadcaster: message sent successfully",
     "failed to get services information"},
    {"events", "VMWareEvent", "hosts-events-broadcaster: sending metrics information...",
     "hosts-events-broadcaster: message sent successfully", "failed to get events information"},
    {"sensors", "VMWareSensor", nullptr, "hosts-sensors-broadcaster: message sent successfully",
     "failed to get sensors information"},
    {"datastores", "VMWareDatastore",
     "hosts-datastores-broadcaster: sending metrics information...", nullptr,
     "failed to get datastores information"},
};

TEST(ClassicTest, EveryRecordGoesOutWithExactlyFiveHeaders) {
  for (const ClassicCase& c : kClassicCases) {
    SCOPED_TRACE(c.key);
    auto log = CaptureLog(std::string("classic-") + c.key);
    auto facade = std::make_shared<FakeMetrics>();
    model::Metrics m;
    // Two addresses make the fake call the sink twice with one record each. The list holds shared
    // pointers, so m.Data[i] is still the delivered record and can be serialized for comparison
    // after the run.
    m.Data = {HostRecord("1", c.type), HostRecord("2", c.type)};
    facade->classic = m;
    auto delivery = std::make_shared<RecordingDelivery>();
    classicBroadcaster b(Kind(c.key), facade, "/vmware/data", std::string("/b/") + c.key, delivery,
                         log.log);

    EXPECT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), nullptr).ok());
    auto got = delivery->Got();
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      EXPECT_EQ(got[i].metricsType, c.type);
      EXPECT_EQ(got[i].dataPath, "/vmware/data");
      EXPECT_TRUE(got[i].validate);
      EXPECT_EQ(got[i].json, model::Payload::Of(*m.Data[i]).json);
      const protocol::HeaderMap want{{"Lumora-Esxi-Host-Id", "uuid-" + n},
                                     {"Lumora-Ipaddress", "10.0.0." + n},
                                     {"Lumora-Regid", "reg-" + n},
                                     {"Lumora-Plugin-Broker-Path", std::string("/b/") + c.key},
                                     {"X-Request-Id", kTx}};
      // Whole maps are compared, so a missing or surplus header fails as well as a wrong value.
      // HostRecord also fills in HostName, which must not show up as a header.
      EXPECT_EQ(got[i].headers, want);
    }
    if (c.before) {
      EXPECT_TRUE(log.Has(c.before)) << log.Text();
    }
    if (c.after) {
      EXPECT_TRUE(log.Has(c.after)) << log.Text();
    }
    // The exact number of writes rules out extra lines, such as one per record: events expects 1 +
    // 1 = 2, services 0 + 1 = 1 and datastores 1 + 0 = 1, although two records went out each time.
    EXPECT_EQ(log.out->Writes().size(), (c.before ? 1u : 0u) + (c.after ? 1u : 0u)) << log.Text();
  }
}

TEST(ClassicTest, FailedCollectionEndsTheRunWithItsTextAndSendsNothing) {
  for (const ClassicCase& c : kClassicCases) {
    SCOPED_TRACE(c.key);
    auto log = CaptureLog(std::string("classic-fail-") + c.key);
    auto facade = std::make_shared<FakeMetrics>();
    // The error leaves FakeMetrics::CollectStreamed before it touches the sink, so the broadcaster
    // gets no record and no report.
    facade->classic = runtime::Error::New("no hosts in the current host list");
    auto delivery = std::make_shared<RecordingDelivery>();
    classicBroadcaster b(Kind(c.key), facade, "/d", "/b", delivery, log.log);
    runtime::Error err = b.Broadcast(kTx, runtime::Context::Background(), nullptr);
    EXPECT_EQ(err.Text(), std::string(c.errorText) + ": no hosts in the current host list");
    EXPECT_TRUE(delivery->Got().empty());
    if (c.after) {
      EXPECT_FALSE(log.Has(c.after));
    }
  }
}

// A host's event window end is committed only when the agent core
// accepted every record of that host; a first window that was not
// delivered leaves its start behind; other kinds never commit, and the
// window never reaches the agent core.
TEST(ClassicTest, EventWindowCommittedOnlyAfterAcceptance) {
  // The two times must differ, since the check below tells an end commit from a start commit by
  // comparing the committed time with end.
  const json::Time begin = json::ParseRFC3339("2024-05-06T06:40:00Z").value();
  const json::Time end = json::ParseRFC3339("2024-05-06T07:00:00Z").value();
  struct Case {
    const char* key;
    const char* type;
    bool remembered;                 // the windows began at a remembered end
    std::vector<std::string> hosts;  // one record each, in order
    std::vector<Delivery> outcomes;
    std::vector<std::pair<std::string, bool>> committed;  // address, the end (else the start)
  };
  // Outcomes match records by position, and records beyond the list are accepted. In the first
  // case host 1 commits its end; host 2 fails, host 3 is answered kUnchanged and host 4 has one
  // accepted and one failed record, so these three commit nothing, their windows being remembered
  // ones. In the second case host 2 fails on a first window and commits the start, while host 3
  // has no scripted outcome and commits the end.
  const Case cases[] = {
      {"events",
       "VMWareEvent",
       true,
       {"1", "2", "3", "4", "4"},
       {Delivery::kAccepted, Delivery::kFailed, Delivery::kUnchanged, Delivery::kAccepted,
        Delivery::kFailed},
       {{"10.0.0.1", true}}},
      {"events",
       "VMWareEvent",
       false,
       {"1", "2", "3"},
       {Delivery::kAccepted, Delivery::kFailed},
       {{"10.0.0.1", true}, {"10.0.0.2", false}, {"10.0.0.3", true}}},
      {"events", "VMWareEvent", true, {"5", "5"}, {}, {{"10.0.0.5", true}}},
      {"services", "VMWareServices", false, {"1"}, {Delivery::kFailed}, {}},
      {"sensors", "VMWareSensor", true, {"1"}, {}, {}},
  };
  for (const Case& c : cases) {
    // Several cases share a key, so the index tells them apart. Taking it from the address works
    // only because c is a reference into the array.
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(&c - cases));
    auto log = CaptureLog(std::string("classic-window-") + std::to_string(&c - cases));
    auto facade = std::make_shared<FakeMetrics>();
    model::Metrics m;
    for (const std::string& n : c.hosts) {
      auto r = HostRecord(n, c.type);
      r->Window = sm::EventWindow{begin, end, c.remembered};
      m.Data.push_back(r);
    }
    facade->classic = m;
    auto delivery = std::make_shared<RecordingDelivery>(c.outcomes);
    classicBroadcaster b(Kind(c.key), facade, "/d", "/b", delivery, log.log);
    ASSERT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), nullptr).ok());
    ASSERT_EQ(delivery->Got().size(), c.hosts.size());
    // The expected payload comes from a fresh record without a Window, so equality shows that the
    // window is left out of the JSON.
    EXPECT_EQ(delivery->Got()[0].json, model::Payload::Of(*HostRecord(c.hosts[0], c.type)).json);
    std::vector<std::pair<std::string, bool>> committed;
    for (const auto& commit : facade->Commits()) {
      EXPECT_TRUE(commit.at == end || commit.at == begin);
      committed.emplace_back(commit.address, commit.at == end);
    }
    // The order of commits counts too. The two records of host 5 give a single entry because the
    // window is committed per host, not per record.
    EXPECT_EQ(committed, c.committed);
  }
}

TEST(ClassicTest, FailedCommitIsLoggedAndTheRunGoesOn) {
  auto log = CaptureLog("classic-window-commit-fails");
  auto facade = std::make_shared<FakeMetrics>();
  auto rec = HostRecord("1", "VMWareEvent");
  const json::Time at = json::ParseRFC3339("2024-05-06T07:00:00Z").value();
  rec->Window = sm::EventWindow{at, at, true};
  model::Metrics m;
  m.Data = {rec};
  facade->classic = m;
  facade->commitError = runtime::Error::New("disk full");
  auto delivery = std::make_shared<RecordingDelivery>();
  classicBroadcaster b(Kind("events"), facade, "/d", "/b", delivery, log.log);
  EXPECT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), nullptr).ok());
  EXPECT_TRUE(
      log.Has("VMWareEvent Broadcaster Failed to remember the event window of host "
              "10.0.0.1. Error : disk full"))
      << log.Text();
  EXPECT_TRUE(log.Has("hosts-events-broadcaster: message sent successfully"));
}

// An untouched FakeMetrics holds a successful result with an empty list, so the sink is never
// called and the closing line cannot depend on a record having arrived.
TEST(ClassicTest, EmptyListStillLogsTheEndOfTheRun) {
  auto log = CaptureLog("classic-empty");
  auto facade = std::make_shared<FakeMetrics>();
  auto delivery = std::make_shared<RecordingDelivery>();
  classicBroadcaster b(Kind("sensors"), facade, "/d", "", delivery, log.log);
  EXPECT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), nullptr).ok());
  EXPECT_TRUE(delivery->Got().empty());
  EXPECT_TRUE(log.Has("hosts-sensors-broadcaster: message sent successfully"));
}

// With oldBroker set the record already carries a broker path that the broadcaster has to replace;
// with an empty one the header is absent. The body for n = "1" is {"host":"1"}.
model::NonVirtualizationData Collected(const std::string& n, const std::string& oldBroker) {
  model::NonVirtualizationData d;
  d.Header = {{"Lumora-Esxi-Host-Id", "uuid-" + n},
              {"Lumora-Ipaddress", "10.0.0." + n},
              {"Lumora-Regid", "reg-" + n}};
  if (!oldBroker.empty()) d.Header["Lumora-Plugin-Broker-Path"] = oldBroker;
  d.Data.json = R"({"host":")" + n + R"("})";
  return d;
}

struct CollectorCase {
  const char* key;
  const char* before;
  bool beforeAtInfo;
  const char* after;
};

TEST(CollectorTest, RecordsGetTheBrokerPathAndRequestIdAndAreAlwaysSent) {
  const CollectorCase cases[] = {
      {"asset", "asset-info-broadcaster: retrieving asset information...", false,
       "asset-info-broadcaster: Processing Completed"},
      {"systemstate", "systemstate-broadcaster: retrieving systemstate information...", false,
       "systemstate-broadcaster: Processing Completed"},
      {"hostsInventory", "host-inventory-broadcaster: retrieving host inventory information...",
       false, "host-inventory-broadcaster: Processing Completed"},
      {"relations", "relations-broadcaster: retrieving host-guest mapping...", false,
       "relations-broadcaster: Processing Completed"},
      {"hostsPerformance", "hostsPerformance-info-broadcaster: Processing Started", true,
       "hostsPerformance-info-broadcaster: Processing Completed"},
  };
  for (const CollectorCase& c : cases) {
    SCOPED_TRACE(c.key);
    auto log = CaptureLog(std::string("collector-") + c.key);
    auto facade = std::make_shared<FakeMetrics>();
    facade->collected = {Collected("1", "/stale"), Collected("2", "")};
    auto delivery = std::make_shared<RecordingDelivery>();
    collectorBroadcaster b(Kind(c.key), facade, "/vmware/data", "/fresh", delivery, log.log);
    EXPECT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), nullptr).ok());
    EXPECT_EQ(facade->calls, 1);

    auto got = delivery->Got();
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      // The collector path passes an empty metrics type and turns checksum validation off, whereas
      // the classic path passes the record's type and turns it on.
      EXPECT_EQ(got[i].metricsType, "");
      EXPECT_FALSE(got[i].validate);
      EXPECT_EQ(got[i].dataPath, "/vmware/data");
      EXPECT_EQ(got[i].json, R"({"host":")" + n + R"("})");
      const protocol::HeaderMap want{{"Lumora-Esxi-Host-Id", "uuid-" + n},
                                     {"Lumora-Ipaddress", "10.0.0." + n},
                                     {"Lumora-Regid", "reg-" + n},
                                     {"Lumora-Plugin-Broker-Path", "/fresh"},
                                     {"X-Request-Id", kTx}};
      EXPECT_EQ(got[i].headers, want);
    }
    auto lines = log.out->Writes();
    ASSERT_EQ(lines.size(), 2u) << log.Text();
    EXPECT_NE(lines[0].find(c.before), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.beforeAtInfo ? "INFO" : "DEBUG"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(c.after), std::string::npos) << lines[1];
  }
}

// Answers with whatever result holds when asked, so a test can change the counters between runs or
// make reading fail by assigning an error.
class CounterFile final : public model::PerfCfgService {
 public:
  runtime::Result<model::PerformanceCounterConfig> result = model::PerformanceCounterConfig{};
  runtime::Result<model::PerformanceCounterConfig> GetPerformanceCounterConfig() const override {
    return result;
  }
};

TEST(GenericPerfTest, LoadsTheCountersEveryRunAndPassesThemOn) {
  auto log = CaptureLog("generic-ok");
  auto facade = std::make_shared<FakeMetrics>();
  facade->collected = {Collected("1", "")};
  auto delivery = std::make_shared<RecordingDelivery>();
  auto file = std::make_shared<CounterFile>();
  model::PerformanceCounterConfig counters;
  counters.PerformancePaths.push_back({"", {"cpu", "usage.average", "*", "int"}});
  file->result = counters;
  genericPerfBroadcaster b(hosts::GenericPerformanceKind(), facade, "/d", "/perf", delivery, file,
                           log.log);
  EXPECT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), nullptr).ok());
  // FakeMetrics stores the configuration only for a kind with readsCounterConfig set, so a filled
  // lastConfig also shows that the generic kind has that flag.
  ASSERT_EQ(facade->lastConfig.PerformancePaths.size(), 1u);
  EXPECT_EQ(facade->lastConfig.PerformancePaths[0].Path.Counter, "usage.average");

  // An edited file counts from the next run on.
  counters.PerformancePaths[0].Path.Counter = "usagemhz.average";
  // The assignment copies, so changing counters alone would not be seen. The same broadcaster runs
  // again, and one that kept the first configuration would fail here.
  file->result = counters;
  EXPECT_TRUE(b.Broadcast(kTx, runtime::Context::Background(), nullptr).ok());
  EXPECT_EQ(facade->lastConfig.PerformancePaths[0].Path.Counter, "usagemhz.average");

  auto got = delivery->Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].headers.at("Lumora-Plugin-Broker-Path"), "/perf");
  EXPECT_FALSE(got[0].validate);
  EXPECT_TRUE(log.Has("hostsGenericPerformance-info-broadcaster: Processing Started"));
  EXPECT_TRUE(log.Has("hostsGenericPerformance-info-broadcaster: Processing Completed"));
}

TEST(GenericPerfTest, UnreadableCountersEndTheRunWithoutCollecting) {
  // With a service, cause is the error it is scripted to return; without one, the broadcaster has
  // to supply that text itself. Either way it ends the message.
  struct Case {
    const char* name;
    bool haveService;
    const char* cause;
  };
  const Case cases[] = {
      {"missing file", true, "open vmware_perf_counter_cfg.json: no such file or directory"},
      {"no service", false, "no performance counter configuration service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = CaptureLog("generic-fail");
    auto facade = std::make_shared<FakeMetrics>();
    auto delivery = std::make_shared<RecordingDelivery>();
    // Stays null for the second case, so the broadcaster has to check the pointer before using it.
    std::shared_ptr<CounterFile> file;
    if (c.haveService) {
      file = std::make_shared<CounterFile>();
      file->result = runtime::Error::New(c.cause);
    }
    genericPerfBroadcaster b(hosts::GenericPerformanceKind(), facade, "/d", "/perf", delivery, file,
                             log.log);
    runtime::Error err = b.Broadcast(kTx, runtime::Context::Background(), nullptr);
    const std::string text =
        std::string("failed to load/read performance counter config; error ") + c.cause;
    EXPECT_EQ(err.Text(), text);
    EXPECT_TRUE(log.Has("ERROR-PERF-CONFIG-FILE " + text)) << log.Text();
    // The counters are read before collection starts, so a failure leaves the facade untouched.
    EXPECT_EQ(facade->calls, 0);
    EXPECT_TRUE(delivery->Got().empty());
    EXPECT_FALSE(log.Has("Processing Completed"));
  }
}

// The hosts a run handed nothing over for (still busy, or skipped as busy
// with an earlier run) are counted in the run's result beside its records.
TEST(FamiliesTest, HostsLeftBusyOrSkippedAreCountedInTheRun) {
  struct Case {
    const char* key;
    std::function<std::shared_ptr<Broadcaster>(std::shared_ptr<FakeMetrics>,
                                               std::shared_ptr<RecordingDelivery>)>
        make;
  };
  auto log = CaptureLog("families-left");
  const Case cases[] = {
      {"services",
       [&](auto facade, auto delivery) {
         return std::make_shared<classicBroadcaster>(Kind("services"), facade, "/d", "/b", delivery,
                                                     log.log);
       }},
      {"asset",
       [&](auto facade, auto delivery) {
         return std::make_shared<collectorBroadcaster>(Kind("asset"), facade, "/d", "/b", delivery,
                                                       log.log);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto facade = std::make_shared<FakeMetrics>();
    model::Metrics m;
    // Both sources are filled so that one loop body serves both rows: FakeMetrics takes classic
    // for services, a monitoring kind, and collected for asset.
    m.Data = {HostRecord("1", "VMWareServices")};
    facade->classic = m;
    facade->collected = {Collected("1", "")};
    // busy and skipped reach the result from this report, while sent is counted from the one
    // accepted delivery, hence 1, 2 and 1 below.
    facade->report = {.busy = 2, .skipped = 1};
    auto delivery = std::make_shared<RecordingDelivery>();
    auto b = c.make(facade, delivery);
    const std::string tx = std::string("run-") + c.key;
    RunResult run = b->Run(tx, runtime::Context::Background(), nullptr);
    EXPECT_TRUE(run.error.ok());
    EXPECT_EQ(delivery->Got().size(), 1u);
    EXPECT_EQ(run.counts, (RunCounts{.sent = 1, .busy = 2, .skipped = 1}));
  }
}

}  // namespace
}  // namespace vmwp::broadcast
