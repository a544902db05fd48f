// One attempt at following a session's hosts against a stand-in endpoint:
// a lone host with a collector of its own, several with one collector over
// the inventory's root folder, each followed with one property collector,
// one filter and one wait at a time; each new event goes to the host it
// names; the collector is destroyed when the attempt ends while the
// listeners go on, and left to the session when the generation ends.
#include "realtimeEvents/follow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "fakes.h"
#include "hosts/metrics_fakes.h"
#include "json/time.h"
#include "logger/log_capture.h"
#include "realtimeEvents/generation.h"
#include "support/eventually.h"
#include "vim/inventory/fake_endpoint.h"

namespace vmwp::realtimeEvents {
namespace {

using namespace std::chrono_literals;
using vim::testing::CannedReply;
using vim::testing::FakeEndpoint;
using vim::testing::Fixture;
using vim::testing::Ok;
using vim::testing::SeenRequest;

const std::vector<vim::ManagedObjectReference> kHosts = {
    {"HostSystem", "host-1"}, {"HostSystem", "host-2"}, {"HostSystem", "host-3"}};

// The hosts, followed for the first time.
std::vector<FollowedHost> Fresh(const std::vector<vim::ManagedObjectReference>& hosts) {
  std::vector<FollowedHost> out;
  for (const auto& h : hosts) out.push_back({h, std::nullopt});
  return out;
}

FollowHandlers Handlers(vim::events::CollectorBatchHandler events, HostFailureHandler failed) {
  FollowHandlers h;
  h.events = std::move(events);
  h.failed = std::move(failed);
  return h;
}

// An event of the shared page: `host` is the host system it names (none
// when empty).
struct Ev {
  int key;
  std::string type;
  std::string host;
  std::string time = "2026-12-16T10:00:00Z";
};

// The shared collector's latestPage in an UpdateSet, oldest first.
std::string SharedPage(const std::vector<Ev>& events) {
  std::string val;
  for (const Ev& e : events) {
    val += "<Event xsi:type=\"" + e.type + "\"><key>" + std::to_string(e.key) +
           "</key><chainId>1</chainId><createdTime>" + e.time + "</createdTime>";
    if (!e.host.empty()) {
      val +=
          "<host><name>" + e.host + "</name><host type=\"HostSystem\">" + e.host + "</host></host>";
    }
    val += "<vm><name>vm</name><vm type=\"VirtualMachine\">vm-" + std::to_string(e.key) +
           "</vm></vm></Event>";
  }
  return "<objectSet><kind>modify</kind><obj type=\"EventHistoryCollector\">c-ha-folder-root"
         "</obj><changeSet><name>latestPage</name><op>assign</op>"
         "<val xsi:type=\"ArrayOfEvent\">" +
         val + "</val></changeSet></objectSet>";
}

std::string UpdateSet(const std::string& version, const std::string& objects) {
  return "<returnval><version>" + version +
         "</version><filterSet><filter type=\"PropertyFilter\">"
         "session[1]f</filter>" +
         objects + "</filterSet></returnval>";
}

// An endpoint whose collectors are named after their entity ("c-host-2",
// "c-ha-folder-root").
// The waits answer `updates` in turn, then wait without news for as long
// as they are asked; `streamFails` faults the first `failures` waits
// instead (every wait when 0).
struct Endpoint {
  explicit Endpoint(bool streamFails, std::vector<std::string> updates = {}, int failures = 0,
                    std::set<std::string> missing = {})
      : updates(std::move(updates)),
        failures(failures),
        missing(std::move(missing)),
        endpoint(Table(streamFails)) {}

  FakeEndpoint::Table Table(bool streamFails) {
    auto answer = [](const char* method, std::string inner = "") {
      return [method, inner](const SeenRequest&) { return Ok(method, inner); };
    };
    return {
        {"CreateCollectorForEvents",
         [this](const SeenRequest& r) {
           std::smatch m;
           std::regex_search(r.body, m, std::regex(R"(<entity type="[^"]+">([^<]+)<)"));
           // A host system the server does not know.
           if (missing.count(m[1].str())) {
             return CannedReply{500, Fixture("fault_invalid_property.xml"), ""};
           }
           // A collector of the history since a time.
           if (r.body.find("<beginTime>") != std::string::npos) {
             return Ok("CreateCollectorForEvents", "<returnval type=\"EventHistoryCollector\">h-" +
                                                       m[1].str() + "</returnval>");
           }
           return Ok("CreateCollectorForEvents",
                     "<returnval type=\"EventHistoryCollector\">c-" + m[1].str() + "</returnval>");
         }},
        {"SetCollectorPageSize", answer("SetCollectorPageSize")},
        {"CurrentTime", answer("CurrentTime", "<returnval>2026-12-16T10:00:00Z</returnval>")},
        {"CreatePropertyCollector",
         answer("CreatePropertyCollector",
                "<returnval type=\"PropertyCollector\">session[1]pc</returnval>")},
        {"CreateFilter",
         answer("CreateFilter", "<returnval type=\"PropertyFilter\">session[1]f</returnval>")},
        {"WaitForUpdatesEx",
         [this, streamFails](const SeenRequest&) {
           const int now = ++waiting;
           {
             std::lock_guard lock(mu);
             mostWaiting = std::max(mostWaiting, now);
           }
           CannedReply reply;
           if (streamFails && (failures == 0 || failed++ < failures)) {
             reply = CannedReply{500, Fixture("fault_invalid_property.xml"), ""};
           } else if (std::lock_guard lock(mu); next < updates.size()) {
             reply = Ok("WaitForUpdatesEx", updates[next++]);
           } else {
             std::this_thread::sleep_for(50ms);
             reply = Ok("WaitForUpdatesEx", "");
           }
           --waiting;
           return reply;
         }},
        {"DestroyPropertyFilter", answer("DestroyPropertyFilter")},
        {"DestroyPropertyCollector", answer("DestroyPropertyCollector")},
        {"DestroyCollector", answer("DestroyCollector")},
        {"RewindCollector", answer("RewindCollector")},
        // The history, newest first as the simulator reads it, then the end.
        {"ReadNextEvents",
         [this](const SeenRequest&) {
           if (historyFails) return CannedReply{500, Fixture("fault_invalid_property.xml"), ""};
           return Ok("ReadNextEvents", historyRead++ == 0 ? history : "");
         }},
    };
  }

  int MostWaiting() {
    std::lock_guard lock(mu);
    return mostWaiting;
  }

  std::size_t CountOf(const std::string& method) const {
    const auto methods = endpoint.Methods();
    return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
  }

  std::mutex mu;
  std::vector<std::string> updates;
  std::size_t next = 0;
  std::string history;  // the returnval elements of the first ReadNextEvents
  std::atomic<int> historyRead{0};
  bool historyFails = false;  // every ReadNextEvents faults; set before the session is used
  const int failures;
  const std::set<std::string> missing;  // host systems without a collector
  std::atomic<int> failed{0};
  std::atomic<int> waiting{0};
  int mostWaiting = 0;
  FakeEndpoint endpoint;
};

TEST(FollowSessionEventsTest, OneCollectorWhateverTheHostsDestroyedOnlyWhileTheListenersGoOn) {
  const std::vector<vim::ManagedObjectReference> lone = {kHosts[0]};
  struct Case {
    const char* name;
    const std::vector<vim::ManagedObjectReference>& hosts;
    bool streamFails;
    bool failed;           // the attempt's error
    std::size_t destroys;  // DestroyCollector calls
    std::string spec;      // in the collector's filter
  };
  const std::string types = "<eventTypeId>VmPoweredOnEvent</eventTypeId>";
  const std::string root = "<entity type=\"Folder\">ha-folder-root</entity><recursion>all<";
  const Case cases[] = {
      // The next attempt opens another collector in the same session.
      {"the stream of several fails", kHosts, true, true, 1, root},
      // The session goes with the generation, and the collector with it.
      {"the generation of several ends", kHosts, false, false, 0, root},
      {"a lone host's stream fails", lone, true, true, 1, ">host-1<"},
      {"a lone host's generation ends", lone, false, false, 0, ">host-1<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint e(c.streamFails);
    ASSERT_NE(e.endpoint.session(), nullptr);
    auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
    std::atomic<bool> handed{false};
    runtime::Error err;
    StreamOptions stream;
    stream.eventTypes = {"VmPoweredOnEvent"};
    std::thread follow([&, ctx = ctx] {
      err = FollowSessionEvents(
          ctx, *e.endpoint.session(), Fresh(c.hosts),
          Handlers([&](std::size_t, const std::vector<vim::events::Event>&) { handed = true; },
                   [&](const LeftOut&) { handed = true; }),
          {}, {}, stream);
    });
    if (!c.streamFails) {
      EXPECT_TRUE(
          testsupport::Eventually([&] { return e.CountOf("WaitForUpdatesEx") >= 2; }, 10s, 10ms));
      cancel();
    }
    follow.join();
    cancel();
    EXPECT_EQ(static_cast<bool>(err), c.failed) << err.Text();
    EXPECT_FALSE(handed);
    EXPECT_EQ(e.CountOf("CreateCollectorForEvents"), 1u);
    EXPECT_EQ(e.CountOf("SetCollectorPageSize"), 1u);
    EXPECT_EQ(e.CountOf("DestroyCollector"), c.destroys);
    EXPECT_EQ(e.CountOf("CreatePropertyCollector"), 1u);
    ASSERT_EQ(e.CountOf("CreateFilter"), 1u);
    for (const SeenRequest& r : e.endpoint.Requests()) {
      const std::string m = vim::testing::MethodOf(r);
      if (m == "CreateCollectorForEvents") {
        EXPECT_NE(r.body.find(c.spec), std::string::npos) << r.body;
        // A lone host's collector takes every type, as it always did.
        EXPECT_EQ(r.body.find(types) != std::string::npos, c.hosts.size() > 1) << r.body;
      }
      if (m == "SetCollectorPageSize") {
        const std::string page = c.hosts.size() > 1 ? "100" : "1";
        EXPECT_NE(r.body.find("<maxCount>" + page + "</maxCount>"), std::string::npos) << r.body;
      }
    }
  }
}

// Two hosts over one shared collector: each new event goes to the host it
// names, in order, and an event naming no host followed (another host of
// the inventory, or none) to `unclaimed`. What the page showed at the
// start is each host's newest then.
TEST(FollowSessionEventsTest, EachEventGoesToTheHostItNamesOverOneCollector) {
  const std::vector<vim::ManagedObjectReference> two = {kHosts[0], kHosts[1]};
  Endpoint e(false, {UpdateSet("1", SharedPage({{4, "VmPoweredOnEvent", "host-2"},
                                                {5, "VmPoweredOffEvent", "host-2"}})),
                     UpdateSet("2", SharedPage({{4, "VmPoweredOnEvent", "host-2"},
                                                {5, "VmPoweredOffEvent", "host-2"},
                                                {7, "VmPoweredOnEvent", "host-2"},
                                                {8, "VmPoweredOffEvent", "host-9"},
                                                {9, "VmRemovedEvent", "host-1"},
                                                {10, "VmPoweredOnEvent", ""},
                                                {11, "VmRenamedEvent", "host-2"}}))});
  ASSERT_NE(e.endpoint.session(), nullptr);
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  std::mutex mu;
  std::vector<std::pair<std::size_t, std::vector<int>>> got;  // host, event keys
  std::vector<std::string> following;
  std::vector<int> unclaimed;
  FollowHandlers handlers = Handlers(
      [&](std::size_t host, const std::vector<vim::events::Event>& events) {
        std::vector<int> keys;
        for (const auto& ev : events) keys.push_back(ev.key);
        std::lock_guard lock(mu);
        got.emplace_back(host, keys);
      },
      [](const LeftOut& out) { ADD_FAILURE() << out.size() << " hosts left out"; });
  handlers.following = [&](std::size_t host, const vim::events::Event* newest, vim::types::Time) {
    std::lock_guard lock(mu);
    following.push_back(std::to_string(host) + ": " +
                        (newest ? std::to_string(newest->key) : "none"));
  };
  handlers.unclaimed = [&](const vim::events::Event& ev) {
    std::lock_guard lock(mu);
    unclaimed.push_back(ev.key);
  };
  std::thread follow([&, ctx = ctx] {
    EXPECT_FALSE(FollowSessionEvents(ctx, *e.endpoint.session(), Fresh(two), handlers));
  });
  EXPECT_TRUE(
      testsupport::Eventually([&] { return e.CountOf("WaitForUpdatesEx") >= 4; }, 10s, 10ms));
  cancel();
  follow.join();
  using Got = std::vector<std::pair<std::size_t, std::vector<int>>>;
  EXPECT_EQ(got, (Got{{0, {9}}, {1, {7, 11}}}));
  EXPECT_EQ(following, (std::vector<std::string>{"0: none", "1: 5"}));
  EXPECT_EQ(unclaimed, (std::vector<int>{8, 10}));
  EXPECT_EQ(e.CountOf("CreateCollectorForEvents"), 1u);
  EXPECT_EQ(e.MostWaiting(), 1);
}

TEST(FollowSessionEventsTest, AHostTheServerNoLongerKnowsFailsOnlyALoneStream) {
  struct Case {
    const char* name;
    std::vector<vim::ManagedObjectReference> hosts;
    bool failed;                      // the attempt's error
    std::vector<std::size_t> handed;  // the hosts that got an event
  };
  const Case cases[] = {
      // Nothing to follow: the attempt fails, with a stream of none.
      {"a lone host", {kHosts[1]}, true, {}},
      // The shared collector does not name it: the others are followed.
      {"one of several", kHosts, false, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint e(false,
               {UpdateSet("1", SharedPage({{5, "VmPoweredOffEvent", "host-1"}})),
                UpdateSet("2", SharedPage({{5, "VmPoweredOffEvent", "host-1"},
                                           {8, "VmRemovedEvent", "host-3"}}))},
               0, {"host-2"});
    ASSERT_NE(e.endpoint.session(), nullptr);
    auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
    std::mutex mu;
    std::vector<std::size_t> handed;
    std::size_t reported = 0;
    runtime::Error err;
    std::thread follow([&, ctx = ctx] {
      err = FollowSessionEvents(ctx, *e.endpoint.session(), Fresh(c.hosts),
                                Handlers(
                                    [&](std::size_t host, const std::vector<vim::events::Event>&) {
                                      std::lock_guard lock(mu);
                                      handed.push_back(host);
                                    },
                                    [&](const LeftOut& out) { reported += out.size(); }));
    });
    if (!c.failed) {
      EXPECT_TRUE(
          testsupport::Eventually([&] { return e.CountOf("WaitForUpdatesEx") >= 3; }, 10s, 10ms));
    }
    cancel();
    follow.join();
    EXPECT_EQ(static_cast<bool>(err), c.failed) << err.Text();
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(handed, c.handed);
    EXPECT_EQ(e.CountOf("CreatePropertyCollector"), c.failed ? 0u : 1u);
  }
}

TEST(FollowSessionEventsTest, AFailedStreamIsOpenedAgainForAllItsHosts) {
  // The first wait faults; the generation follows the session again after
  // its pause, with one collector for every host again.
  Endpoint e(true, {}, 1);
  ASSERT_NE(e.endpoint.session(), nullptr);
  auto log = logger::testing::CaptureLog("follow-test");
  Options o;
  o.metrics = std::make_shared<hosts::testing::FakeVSphere>();
  o.log = log.log;
  o.newRelations = [] { return std::make_shared<testing::FakeRelations>(); };
  o.newGuest = [] { return std::make_shared<testing::FakeGuests>(); };
  o.follow = [](const runtime::Context& ctx, const vim::Session& session,
                const std::vector<FollowedHost>& hosts, const FollowHandlers& handlers) {
    return FollowSessionEvents(ctx, session, hosts, handlers);
  };
  o.retryBase = 1ms;
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  runtime::WaitGroup tasks;
  {
    std::shared_ptr<vim::Session> session = e.endpoint.shared_session();
    auto generation =
        std::make_shared<Generation>(std::make_shared<const Options>(o), ctx, "tx",
                                     model::EventChangeQueue(), config::BrokerPath{}, &tasks);
    for (const auto& h : kHosts) {
      model::Host host;
      host.Address = h.value;
      vim::types::HostSystem hs;
      hs.self = h;
      generation->AddListener(nullptr, session, host, hs);
    }
    generation->StartAll();
  }
  EXPECT_TRUE(
      testsupport::Eventually([&] { return e.CountOf("WaitForUpdatesEx") >= 3; }, 10s, 10ms));
  cancel();
  tasks.Wait();
  EXPECT_TRUE(log.Has("Error Capturing Event : ")) << log.Text();
  // Two attempts, each with one collector over every host: the failed
  // one's destroyed, the second's left to the session.
  EXPECT_EQ(e.CountOf("CreatePropertyCollector"), 2u);
  EXPECT_EQ(e.CountOf("CreateCollectorForEvents"), 2u);
  EXPECT_EQ(e.CountOf("DestroyCollector"), 1u);
  EXPECT_EQ(e.MostWaiting(), 1);
}

// A history event as ReadNextEvents gives it, about a machine of `host`.
std::string HistoryEvent(int key, const std::string& type, const std::string& host) {
  return "<returnval xsi:type=\"" + type + "\"><key>" + std::to_string(key) +
         "</key><chainId>1</chainId><createdTime>2026-12-16T10:00:0" + std::to_string(key % 10) +
         "Z</createdTime><host><name>" + host + "</name><host type=\"HostSystem\">" + host +
         "</host></host></returnval>";
}

TEST(FollowSessionEventsTest, HostsFollowedBeforeGetTheirHistoryOnceTheTailFollows) {
  // host-1 (and in the second case host-2) was followed up to 10:00:00;
  // host-1 shows event 5 when the tail begins. The history since then,
  // newest first as the simulator reads it: 8 of host-1, 7 of host-2, 6 of
  // host-3 (followed for the first time: not its to catch up on). 9 comes
  // while tailing.
  struct Case {
    const char* name;
    std::size_t behind;             // hosts with a position, from the first
    std::string entity;             // of the one history read
    std::vector<std::string> seen;  // what the handlers got, in order
  };
  const std::string at = " at 2026-12-16T10:00:00Z";
  const Case cases[] = {
      {"one host reads its own history",
       1,
       "<entity type=\"HostSystem\">host-1<",
       {"following 0: 5" + at, "following 1: none" + at, "following 2: none" + at,
        "events 0: 6 7 8", "events 0: 9"}},
      {"several read the inventory's once",
       2,
       "<entity type=\"Folder\">ha-folder-root<",
       {"following 0: 5" + at, "following 1: none" + at, "following 2: none" + at, "events 0: 8",
        "events 1: 7", "events 0: 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint e(false, {UpdateSet("1", SharedPage({{5, "VmPoweredOffEvent", "host-1"}})),
                       UpdateSet("2", SharedPage({{5, "VmPoweredOffEvent", "host-1"},
                                                  {9, "VmPoweredOnEvent", "host-1"}}))});
    // One host's own history holds only its events; the inventory's all.
    e.history = HistoryEvent(8, "VmPoweredOnEvent", "host-1") +
                HistoryEvent(7, "VmPoweredOffEvent", c.behind == 1 ? "host-1" : "host-2") +
                HistoryEvent(6, "VmPoweredOffEvent", c.behind == 1 ? "host-1" : "host-3");
    ASSERT_NE(e.endpoint.session(), nullptr);
    const auto since = vim::types::ParseDateTime("2026-12-16T10:00:00Z").value();
    std::vector<FollowedHost> hosts = Fresh(kHosts);
    for (std::size_t i = 0; i < c.behind; ++i) hosts[i].since = since;
    auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
    std::mutex mu;
    std::vector<std::string> seen;
    FollowHandlers handlers = Handlers(
        [&](std::size_t host, const std::vector<vim::events::Event>& events) {
          std::string keys;
          for (const auto& ev : events) keys += " " + std::to_string(ev.key);
          std::lock_guard lock(mu);
          seen.push_back("events " + std::to_string(host) + ":" + keys);
        },
        [](const LeftOut& out) { ADD_FAILURE() << out.size() << " hosts left out"; });
    handlers.following = [&](std::size_t host, const vim::events::Event* newest,
                             vim::types::Time now) {
      std::lock_guard lock(mu);
      seen.push_back("following " + std::to_string(host) + ": " +
                     (newest ? std::to_string(newest->key) : "none") + " at " +
                     json::FormatRFC3339(now));
    };
    std::thread follow([&, ctx = ctx] {
      EXPECT_FALSE(FollowSessionEvents(ctx, *e.endpoint.session(), hosts, handlers));
    });
    EXPECT_TRUE(
        testsupport::Eventually([&] { return e.CountOf("WaitForUpdatesEx") >= 3; }, 10s, 10ms));
    cancel();
    follow.join();
    EXPECT_EQ(seen, c.seen);
    // One collector of the history, from a little before the position,
    // read after the tail's first answer and destroyed before its next
    // wait.
    std::vector<std::string> order;
    std::vector<std::string> specs;
    for (const SeenRequest& r : e.endpoint.Requests()) {
      const std::string m = vim::testing::MethodOf(r);
      if (m == "CreateCollectorForEvents" && r.body.find("<beginTime>") != std::string::npos) {
        specs.push_back(r.body);
        order.push_back("history");
      } else if (m == "WaitForUpdatesEx" || m == "ReadNextEvents" ||
                 (m == "DestroyCollector" && r.body.find(">h-") != std::string::npos)) {
        order.push_back(m);
      }
    }
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
              (std::vector<std::string>{"WaitForUpdatesEx", "history", "ReadNextEvents",
                                        "ReadNextEvents", "DestroyCollector", "WaitForUpdatesEx"}));
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_NE(specs[0].find(c.entity), std::string::npos) << specs[0];
    EXPECT_NE(specs[0].find("<beginTime>2026-12-16T09:59:59"), std::string::npos) << specs[0];
    EXPECT_EQ(e.CountOf("CurrentTime"), 1u);
  }
}

// A burst larger than the shared page between two answers: the page
// comes full and newer than the last event handed on (5), so 6 to 9 fell
// off it. They are read from the inventory's history since event 5 and
// each host gets its own with the page's, in key order, each event once.
// The next page overlaps what was handed on and reads nothing. A history
// that cannot be read leaves the page as it came, said once.
TEST(FollowSessionEventsTest, AFullSharedPageGetsWhatFellOffItFromTheHistory) {
  struct Case {
    const char* name;
    bool historyFails;
    std::vector<std::pair<std::size_t, std::vector<int>>> got;  // host, event keys
    std::vector<int> unclaimed;
    int missed;  // calls of `missed`
  };
  const Case cases[] = {
      {"the history is read", false, {{0, {6, 10}}, {1, {8, 11}}, {2, {7, 12}}, {0, {13}}}, {9}, 0},
      {"the history cannot be read", true, {{0, {10}}, {1, {11}}, {2, {12}}, {0, {13}}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint e(
        false,
        {UpdateSet("1", SharedPage({{5, "VmPoweredOnEvent", "host-1", "2026-12-16T10:00:05Z"}})),
         UpdateSet("2", SharedPage({{10, "VmPoweredOnEvent", "host-1"},
                                    {11, "VmPoweredOnEvent", "host-2"},
                                    {12, "VmPoweredOnEvent", "host-3"}})),
         UpdateSet("3", SharedPage({{11, "VmPoweredOnEvent", "host-2"},
                                    {12, "VmPoweredOnEvent", "host-3"},
                                    {13, "VmPoweredOffEvent", "host-1"}}))});
    // Newest first, as the simulator reads it: one of the page (11), the
    // four that fell off (9 names a host not followed), the last handed
    // on (5) and one before it that the slack lets in.
    e.history = HistoryEvent(11, "VmPoweredOnEvent", "host-2") +
                HistoryEvent(9, "VmPoweredOnEvent", "host-9") +
                HistoryEvent(8, "VmPoweredOnEvent", "host-2") +
                HistoryEvent(7, "VmPoweredOnEvent", "host-3") +
                HistoryEvent(6, "VmPoweredOnEvent", "host-1") +
                HistoryEvent(5, "VmPoweredOnEvent", "host-1") +
                HistoryEvent(4, "VmPoweredOnEvent", "host-2");
    e.historyFails = c.historyFails;
    ASSERT_NE(e.endpoint.session(), nullptr);
    auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
    std::mutex mu;
    std::vector<std::pair<std::size_t, std::vector<int>>> got;
    std::vector<int> unclaimed;
    int missed = 0;
    FollowHandlers handlers = Handlers(
        [&](std::size_t host, const std::vector<vim::events::Event>& events) {
          std::vector<int> keys;
          for (const auto& ev : events) keys.push_back(ev.key);
          std::lock_guard lock(mu);
          got.emplace_back(host, keys);
        },
        [](const LeftOut& out) { ADD_FAILURE() << out.size() << " hosts left out"; });
    handlers.unclaimed = [&](const vim::events::Event& ev) {
      std::lock_guard lock(mu);
      unclaimed.push_back(ev.key);
    };
    handlers.missed = [&](int32_t page, const runtime::Error& err) {
      EXPECT_EQ(page, 3);
      EXPECT_TRUE(err);
      std::lock_guard lock(mu);
      ++missed;
    };
    StreamOptions stream;
    stream.sharedPage = 3;
    stream.eventTypes = {"VmPoweredOnEvent", "VmPoweredOffEvent"};
    std::thread follow([&, ctx = ctx] {
      EXPECT_FALSE(
          FollowSessionEvents(ctx, *e.endpoint.session(), Fresh(kHosts), handlers, {}, {}, stream));
    });
    EXPECT_TRUE(
        testsupport::Eventually([&] { return e.CountOf("WaitForUpdatesEx") >= 5; }, 10s, 10ms));
    cancel();
    follow.join();
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(unclaimed, c.unclaimed);
    EXPECT_EQ(missed, c.missed);
    // One history read, of the inventory from a little before event 5,
    // between the answer with the full page and the next wait, its
    // collector destroyed whether it could be read or not.
    std::vector<std::string> order;
    std::vector<std::string> specs;
    for (const SeenRequest& r : e.endpoint.Requests()) {
      const std::string m = vim::testing::MethodOf(r);
      if (m == "CreateCollectorForEvents" && r.body.find("<beginTime>") != std::string::npos) {
        specs.push_back(r.body);
        order.push_back("history");
      } else if (m == "WaitForUpdatesEx" ||
                 (m == "DestroyCollector" && r.body.find(">h-") != std::string::npos)) {
        order.push_back(m);
      }
    }
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(order.begin(), order.begin() + 6),
        (std::vector<std::string>{"WaitForUpdatesEx", "WaitForUpdatesEx", "history",
                                  "DestroyCollector", "WaitForUpdatesEx", "WaitForUpdatesEx"}));
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_NE(specs[0].find("<entity type=\"Folder\">ha-folder-root<"), std::string::npos)
        << specs[0];
    EXPECT_NE(specs[0].find("<beginTime>2026-12-16T10:00:04"), std::string::npos) << specs[0];
    EXPECT_NE(specs[0].find("<eventTypeId>VmPoweredOnEvent</eventTypeId>"), std::string::npos)
        << specs[0];
  }
}

// The listeners' log says once that a full page may have lost changes
// when its history cannot be read, and that which hosts is not known.
TEST(FollowSessionEventsTest, AFullPageWhoseHistoryCannotBeReadIsLoggedOnce) {
  Endpoint e(false, {UpdateSet("1", SharedPage({{5, "UserLoginSessionEvent", "host-1"}})),
                     UpdateSet("2", SharedPage({{10, "UserLoginSessionEvent", "host-1"},
                                                {11, "UserLoginSessionEvent", "host-2"},
                                                {12, "UserLoginSessionEvent", "host-3"}}))});
  e.historyFails = true;
  ASSERT_NE(e.endpoint.session(), nullptr);
  auto log = logger::testing::CaptureLog("follow-test");
  Options o;
  o.metrics = std::make_shared<hosts::testing::FakeVSphere>();
  o.log = log.log;
  o.newRelations = [] { return std::make_shared<testing::FakeRelations>(); };
  o.newGuest = [] { return std::make_shared<testing::FakeGuests>(); };
  o.follow = [](const runtime::Context& ctx, const vim::Session& session,
                const std::vector<FollowedHost>& hosts, const FollowHandlers& handlers) {
    StreamOptions stream;
    stream.sharedPage = 3;
    return FollowSessionEvents(ctx, session, hosts, handlers, {}, {}, stream);
  };
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  runtime::WaitGroup tasks;
  {
    std::shared_ptr<vim::Session> session = e.endpoint.shared_session();
    auto generation =
        std::make_shared<Generation>(std::make_shared<const Options>(o), ctx, "tx",
                                     model::EventChangeQueue(), config::BrokerPath{}, &tasks);
    for (const auto& h : kHosts) {
      model::Host host;
      host.Address = h.value;
      vim::types::HostSystem hs;
      hs.self = h;
      generation->AddListener(nullptr, session, host, hs);
    }
    generation->StartAll();
  }
  EXPECT_TRUE(
      testsupport::Eventually([&] { return e.CountOf("WaitForUpdatesEx") >= 4; }, 10s, 10ms));
  cancel();
  tasks.Wait();
  EXPECT_EQ(log.Count("Events may have been missed: more than 3 changes"), 1) << log.Text();
  EXPECT_TRUE(log.Has("how many hosts lost a change is unknown")) << log.Text();
  EXPECT_FALSE(log.Has("Error Capturing Event")) << log.Text();
}

}  // namespace
}  // namespace vmwp::realtimeEvents
