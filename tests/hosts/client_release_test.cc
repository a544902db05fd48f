/*
 * Tests ReleaseWhenUnused, whose returned function takes a client and has it logged out once no
 * one else holds it or the grace is over, unless the context ends first. One table plays these
 * three endings in real time, with the test's own pointer as the other holder and a shared counter
 * for the logouts.
 */
#include "hosts/client_release.h"

#include <gtest/gtest.h>

#include "hosts/fakes.h"
#include "runtime/task.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeClient;
using testing::Fleet;
using testing::MakeHost;

TEST(ReleaseWhenUnused, LogsOutWhenTheLastOtherHolderLetsGoOrTheGraceEnds) {
  struct Case {
    const char* name;
    bool otherHolderLetsGo;
    std::chrono::nanoseconds grace;
    bool pluginEnds;
    int wantLogouts;
  };
  const Case cases[] = {
      {"holder lets go", true, 1h, false, 1},
      // Long enough that the look below always comes before the grace ends,
      // even on a slow, busy machine.
      {"grace over while still held", false, 1s, false, 1},
      {"plugin ends first", false, 1h, true, 0},
  };
  for (const Case& c : cases) {
    auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
    auto logouts = std::make_shared<std::atomic<int>>(0);
    auto release = ReleaseWhenUnused(
        ctx,
        [logouts](const runtime::Context& bounded, vmware::Client& client) {
          // The logout needs a context that is still live but has a deadline, so that a silent
          // server cannot hold it up forever.
          EXPECT_FALSE(bounded.Done());
          EXPECT_TRUE(bounded.Deadline().has_value());
          EXPECT_EQ(client.Host(), "10.0.0.1");
          ++*logouts;
        },
        ReleaseOptions{c.grace, 1ms, 1s});
    std::shared_ptr<vmware::Client> held =
        std::make_shared<FakeClient>(std::make_shared<Fleet>(), MakeHost("u1", "10.0.0.1"));
    release(held);
    // Still in use by someone else: the session stays.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(logouts->load(), 0) << c.name;
    if (c.otherHolderLetsGo) held.reset();
    if (c.pluginEnds) cancel();
    if (c.wantLogouts > 0) {
      EXPECT_TRUE(Eventually([&] { return logouts->load() == c.wantLogouts; })) << c.name;
    }
    // Once all tasks have ended no logout can still come, so the count below also rules out a
    // second or a late one.
    EXPECT_TRUE(runtime::WaitTasksFor(5s)) << c.name;
    EXPECT_EQ(logouts->load(), c.wantLogouts) << c.name;
    cancel();
  }
}

}  // namespace
}  // namespace vmwp::hosts
