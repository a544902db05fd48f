// One attempt at following a host's event stream against a stand-in
// endpoint: the collector it opens is destroyed when the attempt ends while
// the listener goes on, and left to the session when the listener ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "realtimeEvents/realtime_event.h"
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

// An endpoint whose event stream either faults on the first wait or waits
// without news for as long as it is asked.
FakeEndpoint::Table Endpoint(bool streamFails) {
  auto answer = [](const char* method, std::string inner = "") {
    return [method, inner](const SeenRequest&) { return Ok(method, inner); };
  };
  return {
      {"CreateCollectorForEvents",
       answer("CreateCollectorForEvents",
              "<returnval type=\"EventHistoryCollector\">session[1]c</returnval>")},
      {"SetCollectorPageSize", answer("SetCollectorPageSize")},
      {"CreatePropertyCollector",
       answer("CreatePropertyCollector",
              "<returnval type=\"PropertyCollector\">session[1]pc</returnval>")},
      {"CreateFilter",
       answer("CreateFilter", "<returnval type=\"PropertyFilter\">session[1]f</returnval>")},
      {"WaitForUpdatesEx",
       [streamFails](const SeenRequest&) {
         if (streamFails) return CannedReply{500, Fixture("fault_invalid_property.xml"), ""};
         std::this_thread::sleep_for(50ms);
         return Ok("WaitForUpdatesEx", "");
       }},
      {"DestroyPropertyFilter", answer("DestroyPropertyFilter")},
      {"DestroyPropertyCollector", answer("DestroyPropertyCollector")},
      {"DestroyCollector", answer("DestroyCollector")},
  };
}

std::size_t CountOf(const FakeEndpoint& endpoint, const std::string& method) {
  const auto methods = endpoint.Methods();
  return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
}

TEST(FollowHostEventsTest, TheCollectorIsDestroyedOnlyWhileTheListenerGoesOn) {
  struct Case {
    const char* name;
    bool streamFails;
    bool failed;           // the attempt's error
    std::size_t destroys;  // DestroyCollector calls
  };
  const Case cases[] = {
      // The next attempt opens another collector in the same session.
      {"the stream fails", true, true, 1},
      // The session goes with the listener, and the collector with it.
      {"the listener ends", false, false, 0},
  };
  for (const Case& c : cases) {
    FakeEndpoint endpoint(Endpoint(c.streamFails));
    ASSERT_NE(endpoint.session(), nullptr);
    auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
    std::atomic<bool> handed{false};
    runtime::Error err;
    std::thread follow([&, ctx = ctx] {
      err = FollowHostEvents(ctx, *endpoint.session(), {"HostSystem", "ha-host"},
                             [&](const std::vector<vim::events::Event>&) { handed = true; });
    });
    if (!c.streamFails) {
      EXPECT_TRUE(testsupport::Eventually(
          [&] { return CountOf(endpoint, "WaitForUpdatesEx") >= 2; }, 10s, 10ms))
          << c.name;
      cancel();
    }
    follow.join();
    cancel();
    EXPECT_EQ(static_cast<bool>(err), c.failed) << c.name << ": " << err.Text();
    EXPECT_FALSE(handed) << c.name;
    EXPECT_EQ(CountOf(endpoint, "CreateCollectorForEvents"), 1u) << c.name;
    EXPECT_EQ(CountOf(endpoint, "DestroyCollector"), c.destroys) << c.name;
  }
}

}  // namespace
}  // namespace vmwp::realtimeEvents
