// The metrics service where a stand-in server shows more than the
// simulator: the performance map, the hand-built version request, event
// paging, and logging out of collection sessions.
#include "vmware/metrics.h"
#include "vmware/metrics_soap.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>

#include "fixture_server.h"
#include "probe_server.h"
#include "vim/url.h"
#include "vim/xml.h"

namespace vmwp::vmware {
namespace {

using testing::TrustTestCa;
using vim::testing::Answer;
using vim::testing::Calls;
using vim::testing::CannedReply;
using vim::testing::Fixture;
using vim::testing::FixtureServer;
using vim::testing::SeenRequest;

TEST(PerformanceMetricsMapTest, MemoryStateByVersion) {
  struct Case {
    double version;
    int64_t value;
    const char* want;
  };
  // The same value reads differently by version: 4 is "low" from 6 on but "unknown" for 5, because
  // the newer numbering puts "clear" at 1 and moves soft, hard and low up by one. Values past the
  // end or below zero give "unknown", and 5.7 gives it even for 0, which both numberings call
  // "high".
  const Case cases[] = {
      {5, 1, "soft"},    {6, 1, "clear"},    {5, 4, "unknown"},   {6, 4, "low"},  {5, 2, "hard"},
      {8, 2, "soft"},    {5.5, 3, "low"},    {7, 3, "hard"},      {5, 0, "high"}, {6, 0, "high"},
      {6, 5, "unknown"}, {5, -1, "unknown"}, {5.7, 0, "unknown"},  // between the two numberings
  };
  for (const Case& c : cases) {
    PerformanceMetrics m;
    // at() throws for a missing counter, so a lost map entry fails the test instead of calling an
    // empty setter.
    PerformanceMetricsMap(c.version).at("mem.state.latest")(m, c.value);
    EXPECT_EQ(m.MemoryState, c.want) << "version " << c.version << " value " << c.value;
  }
}

TEST(PerformanceMetricsMapTest, EveryCounterSetsItsFieldInItsUnit) {
  auto map = PerformanceMetricsMap(6);
  // Equal sizes here and the lookup of every listed name at the end together show that map and
  // list hold the same counters, provided the list has no duplicates.
  ASSERT_EQ(map.size(), listPerformanceMetrics().size());
  struct Case {
    const char* counter;
    int64_t value;
    int64_t PerformanceMetrics::*field;
    int64_t want;
  };
  using M = PerformanceMetrics;
  // CPU and network values pass through unscaled, while memory values are divided by 1024 with the
  // fraction dropped: 1023 gives 0, and 3 * (1 << 20) - 1 = 3145727 gives 3071, just short of
  // 3072.
  const Case cases[] = {
      {"cpu.ready.summation", 1023, &M::CPUReadySummation, 1023},
      {"net.received.average", 2048, &M::NetBytesRx, 2048},
      {"net.transmitted.average", 5, &M::NetBytesTx, 5},
      {"mem.active.average", 1023, &M::MemoryActiveAverageMB, 0},
      {"mem.active.average", 2048, &M::MemoryActiveAverageMB, 2},
      {"mem.compressed.average", 3072, &M::MemoryCompressedAverageMB, 3},
      {"mem.consumed.average", 3 * (1 << 20) - 1, &M::MemoryConsumedAverageMB, 3 * 1024 - 1},
      {"mem.overhead.average", 4096, &M::MemoryOverheadAverageMB, 4},
      {"mem.shared.average", 5120, &M::MemorySharedAverageMB, 5},
      {"mem.swapin.average", 6144, &M::MemorySwapInAverageMB, 6},
      {"mem.swapout.average", 7168, &M::MemorySwapOutAverageMB, 7},
      {"mem.swapused.average", 8192, &M::MemorySwapUsedAverageMB, 8},
      {"mem.vmmemctl.average", 9216, &M::MemoryVmmemctlAverageMB, 9},
  };
  for (const Case& c : cases) {
    PerformanceMetrics m, want;
    map.at(c.counter)(m, c.value);
    // Only the expected field is set in an otherwise default record, so comparing whole records
    // also catches a setter that writes to a second field.
    want.*c.field = c.want;
    EXPECT_EQ(m, want) << c.counter << " " << c.value;
  }
  for (const std::string& name : listPerformanceMetrics()) EXPECT_TRUE(map.count(name)) << name;
  // -1025 / 1024 is just below -1, so rounding down would give -2 instead.
  EXPECT_EQ(KbToMB(-1025), -1) << "truncates toward zero";
}

TEST(APIVersionRequestTest, DocumentAsWrittenByTheRecords) {
  // The text is compared byte for byte, so a change in attribute order, namespace or whitespace
  // fails here.
  EXPECT_EQ(MarshalAPIVersionRequest(NewAPIVersionRequest()),
            "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
            "<RetrieveServiceContent xmlns=\"urn:vim25\">"
            "<_this type=\"ServiceInstance\">ServiceInstance</_this>"
            "</RetrieveServiceContent></Body></Envelope>");
}

TEST(APIVersionRequestTest, ResponseReadsTheAboutInfo) {
  auto content = UnmarshalServiceContentResponse(Fixture("service_content_esx.xml"));
  ASSERT_TRUE(content.ok()) << content.error().Text();
  EXPECT_EQ(content->XMLName, "Envelope");
  EXPECT_EQ(content->Properties.about.apiVersion, "7.0.3.0");
  EXPECT_EQ(content->Properties.perfManager.Type, "PerformanceManager");
  EXPECT_EQ(content->Properties.perfManager.Value, "ha-perfmgr");

  // A fault is still a well-formed envelope, so it parses and merely leaves the version empty;
  // only the unclosed document below is an error. APIVersion's empty answer for a fault matches
  // this.
  auto fault = UnmarshalServiceContentResponse(Fixture("fault_not_authenticated.xml"));
  ASSERT_TRUE(fault.ok()) << fault.error().Text();
  EXPECT_EQ(fault->Properties.about.apiVersion, "");
  EXPECT_FALSE(UnmarshalServiceContentResponse("<Envelope><Body>").ok());
}

// An ESXi host whose event collector holds `events` events and whose
// datastores answer in the order asked.
class StandIn {
 public:
  // The handler captures this, so the object must stay where it was built; its atomic and
  // unique_ptr members already rule out copying and moving.
  explicit StandIn(int events) : events_(events) {
    TrustTestCa();
    auto server = FixtureServer::Start([this](const SeenRequest& r) { return Handle(r); });
    EXPECT_TRUE(server.ok()) << server.error().Text();
    if (server.ok()) server_ = std::move(server).value();
  }

  model::Host Host() const {
    model::Host h;
    // The host part keeps its port, which is how the client finds this server. VCenterIP stays
    // empty, so the host is addressed directly.
    h.Address = vim::ParseEndpoint(server_->url())->host;
    h.Username = "root";
    h.Password = "secret";
    return h;
  }
  std::vector<SeenRequest> Seen(const std::string& method) const {
    std::vector<SeenRequest> out;
    for (const SeenRequest& r : server_->requests()) {
      if (Calls(r, method)) out.push_back(r);
    }
    return out;
  }
  const FixtureServer& server() const { return *server_; }

 private:
  CannedReply Handle(const SeenRequest& r) {
    if (Calls(r, "RetrieveServiceContent")) return {200, Fixture("service_content_esx.xml"), ""};
    if (Calls(r, "Login")) {
      return {200, Answer("Login", "<returnval><key>k</key></returnval>"),
              "vmware_soap_session=\"52ab\"; Path=/"};
    }
    if (Calls(r, "Logout")) return {200, Answer("Logout"), ""};
    if (Calls(r, "CreateCollectorForEvents")) {
      return {200,
              Answer("CreateCollectorForEvents",
                     "<returnval type=\"EventHistoryCollector\">session[1]c</returnval>"),
              ""};
    }
    if (Calls(r, "RewindCollector")) {
      // Rewinding starts the numbering again, so a client that rewound before each page would get
      // the first hundred events for ever.
      next_ = 0;
      return {200, Answer("RewindCollector"), ""};
    }
    if (Calls(r, "ReadNextEvents")) {
      std::string page;
      // The page size is fixed before the loop because next_ advances inside it. With 250 events
      // the pages hold 100, 100, 50 and then 0, and the empty page is what ends the client's
      // reading.
      int n = std::min(100, events_ - next_.load());
      for (int i = 0; i < n; ++i, ++next_) {
        // Event n is built while next_ is n - 1, so it has key n, message "event n" and
        // milliseconds 99 + n: event 1 is at .100 and event 250 at .349. The fraction stays at
        // three digits up to 900 events; larger cases would need another time scheme.
        page += "<returnval xsi:type=\"VmPoweredOnEvent\"><key>" + std::to_string(next_ + 1) +
                "</key><chainId>1</chainId><createdTime>2024-03-01T10:00:00." +
                std::to_string(100 + next_.load()) + "Z</createdTime><fullFormattedMessage>event " +
                std::to_string(next_ + 1) + "</fullFormattedMessage></returnval>";
      }
      return {200, Answer("ReadNextEvents", page), ""};
    }
    // Calls not listed above get a fault, DestroyCollector among them. The event test still
    // expects CollectEvents to succeed, so a failed clean-up must not cost the caller the events
    // already read.
    return {500, Fixture("fault_invalid_property.xml"), ""};
  }

  const int events_;
  std::atomic<int> next_{0};
  // Declared last so that it is destroyed first, while the members its handler uses still exist.
  std::unique_ptr<FixtureServer> server_;
};

TEST(CollectEventsTest, ReadsPagesOfAHundredUntilAnEmptyPage) {
  struct Case {
    int events;
    std::vector<int> pages;  // maxCount asked each time is 100
  };
  // A part-full page does not end the reading: 250 events take four reads, 100 take two, and even
  // an empty collector is read once.
  const Case cases[] = {{250, {100, 100, 50, 0}}, {0, {0}}, {100, {100, 0}}};
  for (const Case& c : cases) {
    StandIn host(c.events);
    metrics m;
    const runtime::Context ctx = runtime::Context::Background();
    auto session = m.NewClient(ctx, host.Host());
    ASSERT_TRUE(session.ok()) << session.error().Text();
    auto events = m.CollectEvents(ctx, **session, vim::events::TimeFilter({}, {}));
    ASSERT_TRUE(events.ok()) << events.error().Text();
    ASSERT_EQ(events->size(), static_cast<size_t>(c.events));
    // front() and back() are undefined on an empty vector, so the case without events stops at the
    // size check.
    if (c.events > 0) {
      EXPECT_EQ(events->front().Message, "event 1");
      EXPECT_EQ(events->back().Message, "event " + std::to_string(c.events));
      EXPECT_EQ(json::FormatRFC3339(events->back().CreatedTimeUTC),
                "2024-03-01T10:00:00." + std::to_string(99 + c.events) + "Z");
      EXPECT_EQ(events->back().Category, "");
    }
    auto reads = host.Seen("ReadNextEvents");
    ASSERT_EQ(reads.size(), c.pages.size()) << c.events;
    for (const SeenRequest& r : reads) {
      EXPECT_NE(r.body.find("<maxCount>100</maxCount>"), std::string::npos) << r.body;
    }
    EXPECT_EQ(host.Seen("RewindCollector").size(), 1u);
    // The collector goes once read: the hosts of a run share the session,
    // and a server allows a session only a few collectors.
    EXPECT_EQ(host.Seen("DestroyCollector").size(), 1u);
    // Letting go of the session calls nothing: its owner (the endpoint)
    // logs out where it closes, on its own thread.
    session->reset();
    EXPECT_TRUE(host.Seen("Logout").empty());
  }
}

TEST(CollectDatastoresTest, HostWithoutDatastoresAsksNothing) {
  StandIn host(0);
  metrics m;
  auto session = m.NewClient(runtime::Context::Background(), host.Host());
  ASSERT_TRUE(session.ok()) << session.error().Text();
  vim::types::HostSystem without;
  without.self = {"HostSystem", "ha-host"};
  using Refs = std::optional<std::vector<vim::ManagedObjectReference>>;
  // A property that is absent and one that is present but empty must both count as no datastores.
  for (const Refs& datastores : {Refs(), Refs(std::vector<vim::ManagedObjectReference>{})}) {
    without.datastore = datastores;
    auto got = m.CollectDatastores(runtime::Context::Background(), **session, without);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_TRUE(got->empty());
  }
  EXPECT_TRUE(host.Seen("RetrievePropertiesEx").empty());
}

TEST(APIVersionTest, PostsTheDocumentWithoutLoggingIn) {
  StandIn host(0);
  metrics m;
  auto version = m.APIVersion(host.Host());
  ASSERT_TRUE(version.ok()) << version.error().Text();
  EXPECT_EQ(*version, "7.0.3.0");
  auto seen = host.server().requests();
  // One request in all means no Login came before or after it, although the host carries
  // credentials.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, MarshalAPIVersionRequest(NewAPIVersionRequest()));
}

TEST(APIVersionTest, FaultGivesAnEmptyVersionAndNoServerAnError) {
  // Every request gets HTTP status 500 with a readable fault, which must count as an answer
  // without a version and not as a failed call.
  auto fault = FixtureServer::Start([](const SeenRequest&) {
    return CannedReply{500, Fixture("fault_invalid_login.xml"), ""};
  });
  ASSERT_TRUE(fault.ok()) << fault.error().Text();
  // No StandIn is built in this test, so the trust its constructor would set up is set here,
  // before the first connection.
  TrustTestCa();
  metrics m;
  model::Host h;
  h.Address = vim::ParseEndpoint((*fault)->url())->host;
  auto version = m.APIVersion(h);
  ASSERT_TRUE(version.ok()) << version.error().Text();
  EXPECT_EQ(*version, "");

  fault->reset();  // nobody listens there any more
  h.VCenterIP = "vc.example";
  h.Password = "hunter2";
  auto gone = m.APIVersion(h);
  ASSERT_FALSE(gone.ok());
  const std::string prefix = "failed to create vmware client for host with IP : " + h.Address +
                             " vcenterIP vc.example " + "and the error is ";
  // rfind from position 0 is a starts-with test: the cause after the prefix depends on the
  // platform, so only the fixed part is compared.
  EXPECT_EQ(gone.error().Text().rfind(prefix, 0), 0u) << gone.error().Text();
  EXPECT_EQ(gone.error().Text().find("hunter2"), std::string::npos);

  model::Host bad;
  // The space makes the address unusable in a URL, so this fails while the URL is built, with a
  // different message from the connection failure above.
  bad.Address = "bad host";
  auto unparsed = m.APIVersion(bad);
  ASSERT_FALSE(unparsed.ok());
  EXPECT_EQ(unparsed.error().Text(),
            "Unable to parse url of IP bad host ,password and username not shown because of "
            "security reasons");
}

}  // namespace
}  // namespace vmwp::vmware
