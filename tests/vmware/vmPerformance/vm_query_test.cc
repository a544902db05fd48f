// VM performance from fixture answers: the records of a host's VMs (one
// per VM with data, its identity as entity, the generic grouping), the
// query specs cut into batches, and a host's collection against a
// server-like fixture whose VM is removed between the list and the query.
#include "vmware/vmPerformance/vm_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>

#include "logger/log_capture.h"
#include "model/payload.h"
#include "support/background.h"
#include "vim/inventory/fake_endpoint.h"
#include "vim/types/datetime.h"

namespace vmwp::vmware::vmPerformance {
namespace {

namespace rg = resourceModel::performance::generic;
using performance::cpu::CounterName;
using testsupport::Bg;
using vim::ManagedObjectReference;
using vim::perf::EntityMetric;
using vim::perf::MetricSeries;

const json::Time kNow = json::Time(*vim::types::ParseDateTime("2024-05-06T07:08:09Z"));

MetricSeries Series(std::string name, std::string instance, int64_t value) {
  MetricSeries s;
  s.name = std::move(name);
  s.instance = std::move(instance);
  s.values = {value};
  return s;
}

ManagedObjectReference Vm(const std::string& id) {
  return {"VirtualMachine", id};
}

EntityMetric Answer(const std::string& id, std::vector<MetricSeries> series) {
  EntityMetric m;
  m.entity = Vm(id);
  m.series = std::move(series);
  return m;
}

const std::vector<CounterName> kCounters = {{"cpu", "ready.summation"},
                                            {"net", "received.average"}};

// Two VMs with two instances of a counter each, answered in the other
// order; one listed VM the answer lacks (removed since the list) and one
// answered without series (powered off since).
TEST(VmRecords, OneRecordPerVmWithDataNamedByItsIdentityAndGrouped) {
  const std::vector<PoweredOnVm> vms = {{Vm("vm-1"), "uuid-1"},
                                        {Vm("vm-gone"), "uuid-gone"},
                                        {Vm("vm-2"), "uuid-2"},
                                        {Vm("vm-off"), "uuid-off"}};
  const std::vector<EntityMetric> answers = {
      Answer("vm-2", {Series("cpu.ready.summation", "", 40), Series("cpu.ready.summation", "0", 41),
                      Series("net.received.average", "", 7)}),
      Answer("vm-off", {}),
      Answer("vm-1",
             {Series("net.received.average", "4000", 5), Series("cpu.ready.summation", "", 10),
              Series("cpu.ready.summation", "0", 11), Series("net.received.average", "", 6),
              // not asked for: left out
              Series("mem.active.average", "", 99)}),
  };
  auto value = [](int64_t v) {
    return R"("value":{"type":1,"valueInt64":)" + std::to_string(v) +
           R"(,"valueFloat64":0,"valueString":""})";
  };
  const std::string vm1 =
      R"({"createTimeUTC":"2024-05-06T07:08:09Z","entity":"uuid-1","object":[)"
      R"({"name":"net","counters":[{"name":"received.average","instances":[)"
      R"({"name":"4000",)" +
      value(5) + "},{" + value(6) +
      R"(}]}]},{"name":"cpu","counters":[{"name":"ready.summation","instances":[{)" + value(10) +
      R"(},{"name":"0",)" + value(11) + "}]}]}]}";
  const std::string vm2 =
      R"({"createTimeUTC":"2024-05-06T07:08:09Z","entity":"uuid-2","object":[)"
      R"({"name":"cpu","counters":[{"name":"ready.summation","instances":[{)" +
      value(40) + R"(},{"name":"0",)" + value(41) +
      R"(}]}]},{"name":"net","counters":[{"name":"received.average","instances":[{)" + value(7) +
      "}]}]}]}";
  EXPECT_EQ(model::Payload::Of(VmRecords(kCounters, vms, answers, kNow)).json,
            "[" + vm1 + "," + vm2 + "]");
}

TEST(VmRecords, AnswersForOtherEntitiesAreNotAVmsData) {
  EntityMetric host = Answer("vm-1", {Series("cpu.ready.summation", "", 1)});
  host.entity = {"HostSystem", "vm-1"};
  EXPECT_TRUE(VmRecords(kCounters, {{Vm("vm-1"), "uuid-1"}}, {host}, kNow).empty());
}

TEST(Batches, SpecsInOrderAtMostThePageSizeEach) {
  struct Case {
    size_t specs, perQuery;
    std::vector<size_t> sizes;
  };
  for (const Case& c : std::vector<Case>{{0, 64, {}},
                                         {1, 64, {1}},
                                         {20, 64, {20}},
                                         {64, 64, {64}},
                                         {65, 64, {64, 1}},
                                         {130, 64, {64, 64, 2}},
                                         {3, 0, {1, 1, 1}}}) {
    SCOPED_TRACE(std::to_string(c.specs) + " specs, " + std::to_string(c.perQuery) + " a call");
    std::vector<ManagedObjectReference> refs;
    for (size_t i = 0; i < c.specs; ++i) refs.push_back(Vm("vm-" + std::to_string(i)));
    auto batches = Batches(vim::perf::SpecsForEntities(refs, {6}, 1, 20), c.perQuery);
    std::vector<size_t> sizes;
    size_t next = 0;
    for (const auto& b : batches) {
      sizes.push_back(b.size());
      for (const auto& spec : b) EXPECT_EQ(spec.entity, refs[next++]);
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(next, c.specs);
  }
}

// A server-like fixture: the catalogue, the host's VMs (vm-gone only in
// the first list), and QueryPerf refusing a batch that names vm-gone as a
// real server does.
constexpr char kNs[] = R"( xmlns:XMLSchema-instance="http://www.w3.org/2001/XMLSchema-instance" )";

std::string Prop(const std::string& name, const std::string& type, const std::string& inner) {
  return "<propSet><name>" + name + "</name><val" + kNs + "XMLSchema-instance:type=\"" + type +
         "\">" + inner + "</val></propSet>";
}

std::string ListedVm(const std::string& id, const std::string& uuid, const std::string& power) {
  return "<objects><obj type=\"VirtualMachine\">" + id + "</obj>" +
         (uuid.empty() ? "" : Prop("config.instanceUuid", "xsd:string", uuid)) +
         Prop("runtime.powerState", "VirtualMachinePowerState", power) + "</objects>";
}

std::string Counter(int key, const std::string& group, const std::string& name,
                    const std::string& rollup) {
  return "<PerfCounterInfo><key>" + std::to_string(key) +
         "</key><nameInfo><label/><summary/><key>" + name +
         "</key></nameInfo><groupInfo><label/><summary/><key>" + group +
         "</key></groupInfo><unitInfo><label/><summary/><key>number</key></unitInfo><rollupType>" +
         rollup + "</rollupType><statsType>rate</statsType><level>1</level></PerfCounterInfo>";
}

const std::string kGoneFault =
    "<?xml version=\"1.0\"?><soapenv:Envelope "
    "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
    "<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>The object "
    "has already been deleted or has not been completely created</faultstring>"
    "<detail><ManagedObjectNotFoundFault xmlns=\"urn:vim25\" "
    "xsi:type=\"ManagedObjectNotFound\"><obj type=\"VirtualMachine\">vm-gone</obj>"
    "</ManagedObjectNotFoundFault></detail></soapenv:Fault></soapenv:Body></soapenv:Envelope>";

struct Server {
  std::atomic<int> lists{0};
  vim::testing::FakeEndpoint::Table Table() {
    return {{"RetrievePropertiesEx",
             [this](const vim::testing::SeenRequest& r) {
               if (r.body.find("perfCounter") != std::string::npos) {
                 return vim::testing::Ok(
                     "RetrievePropertiesEx",
                     "<returnval><objects><obj type=\"PerformanceManager\">ha-perfmgr</obj>" +
                         Prop("perfCounter", "ArrayOfPerfCounterInfo",
                              Counter(6, "cpu", "ready", "summation") +
                                  Counter(143, "net", "received", "average")) +
                         "</objects></returnval>");
               }
               const bool first = lists++ == 0;
               return vim::testing::Ok(
                   "RetrievePropertiesEx",
                   "<returnval>" + ListedVm("vm-1", "uuid-1", "poweredOn") +
                       (first ? ListedVm("vm-gone", "uuid-gone", "poweredOn") : "") +
                       ListedVm("vm-off", "uuid-off", "poweredOff") +
                       ListedVm("vm-noid", "", "poweredOn") +
                       ListedVm("vm-2", "uuid-2", "poweredOn") + "</returnval>");
             }},
            {"QueryPerf", [](const vim::testing::SeenRequest& r) {
               if (r.body.find(">vm-gone<") != std::string::npos) {
                 return vim::testing::CannedReply{500, kGoneFault, ""};
               }
               // Every entity asked for, with both counters in the total.
               std::string answer;
               static const std::regex entity(R"(<entity type="VirtualMachine">([^<]+)</entity>)");
               for (std::sregex_iterator it(r.body.begin(), r.body.end(), entity), end; it != end;
                    ++it) {
                 const std::string id = (*it)[1];
                 answer += std::string("<returnval") + kNs +
                           "XMLSchema-instance:type=\"PerfEntityMetric\"><entity "
                           "type=\"VirtualMachine\">" +
                           id +
                           "</entity><sampleInfo><timestamp>2024-03-01T10:00:40Z</timestamp>"
                           "<interval>20</interval></sampleInfo>"
                           "<value XMLSchema-instance:type=\"PerfMetricIntSeries\"><id><counterId>"
                           "6</counterId><instance></instance></id><value>3</value></value>"
                           "<value XMLSchema-instance:type=\"PerfMetricIntSeries\"><id><counterId>"
                           "143</counterId><instance></instance></id><value>4</value></value>"
                           "</returnval>";
               }
               return vim::testing::Ok("QueryPerf", answer);
             }}};
  }
};

TEST(CollectVms, BatchedQueriesSkipTheVmRemovedBetweenTheListAndTheQuery) {
  Server server;
  vim::testing::FakeEndpoint fake(server.Table());
  ASSERT_TRUE(fake.session());
  auto log = logger::testing::CaptureLog("vm-performance-collect");
  std::vector<CounterName> counters = kCounters;
  counters.push_back({"cpu", "bogus.average"});

  // vm-1, vm-gone | vm-2: the first batch is refused, listed again and
  // asked for vm-1 alone.
  auto got = CollectVms("tx-vm", Bg(), *fake.session(), {"HostSystem", "ha-host"}, counters,
                        *log.log, VmQueryOptions{.specsPerQuery = 2});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  std::vector<std::string> entities;
  for (const rg::Performance& p : *got) {
    entities.push_back(p.Entity);
    ASSERT_EQ(p.Object.size(), 2u);
    EXPECT_EQ(p.Object[0].Name, "cpu");
    EXPECT_EQ(p.Object[0].Counters[0].Instances[0].Value.ValueInt64, 3);
  }
  EXPECT_EQ(entities, (std::vector<std::string>{"uuid-1", "uuid-2"}));
  EXPECT_EQ(fake.Methods(),
            (std::vector<std::string>{"RetrievePropertiesEx", "RetrievePropertiesEx", "QueryPerf",
                                      "RetrievePropertiesEx", "QueryPerf", "QueryPerf"}));
  EXPECT_EQ(server.lists, 2);
  // Each query asks for one sample at the real-time interval; the VM list
  // follows the host's "vm" and reads two properties.
  for (const vim::testing::SeenRequest& r : fake.Requests()) {
    const std::string method = vim::testing::MethodOf(r);
    if (method == "QueryPerf") {
      EXPECT_NE(r.body.find("<maxSample>1</maxSample>"), std::string::npos) << r.body;
      EXPECT_NE(r.body.find("<intervalId>20</intervalId>"), std::string::npos) << r.body;
      EXPECT_EQ(r.body.find("vm-off"), std::string::npos) << r.body;
      EXPECT_EQ(r.body.find("vm-noid"), std::string::npos) << r.body;
    } else if (method == "RetrievePropertiesEx" &&
               r.body.find("perfCounter") == std::string::npos) {
      EXPECT_NE(r.body.find("<path>vm</path>"), std::string::npos) << r.body;
      EXPECT_NE(r.body.find("<pathSet>config.instanceUuid</pathSet>"), std::string::npos) << r.body;
    }
  }
  EXPECT_EQ(log.Count("counter cpu.bogus.average not a valid"), 1) << log.Text();
}

TEST(CollectVms, NoCounterChosenAsksNothing) {
  Server server;
  vim::testing::FakeEndpoint fake(server.Table());
  ASSERT_TRUE(fake.session());
  auto log = logger::testing::CaptureLog("vm-performance-none");
  auto got = CollectVms("tx-vm", Bg(), *fake.session(), {"HostSystem", "ha-host"}, {}, *log.log);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(fake.Methods().empty());
}

}  // namespace
}  // namespace vmwp::vmware::vmPerformance
