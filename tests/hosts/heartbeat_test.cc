#include "hosts/heartbeat.h"

#include <gtest/gtest.h>

#include <thread>

#include "hosts/beats.h"
#include "runtime/task.h"
#include "util/backoff.h"

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;
using testing::Beats;
using testing::Eventually;
using testing::MakeHost;

TEST(BackoffWait, DoublesFromATenthOfASecondUpToTheCap) {
  struct Case {
    int64_t attempts;
    std::chrono::nanoseconds cap;
    std::chrono::nanoseconds want;
  };
  // The wait is 100 ms times two to the power of attempts, limited by the cap: 12 attempts give
  // 409.6 s, which fits under 600 s, while 13 would give 819.2 s and yield the cap. The row with
  // 2000 attempts is far beyond what a 64-bit shift can hold and must still give the cap. A cap
  // below the first step, 50 ms here, wins at once.
  const Case cases[] = {
      {0, 60s, 100ms},   {1, 60s, 200ms},      {2, 60s, 400ms},  {3, 60s, 800ms},
      {3, 300ms, 300ms}, {12, 600s, 409600ms}, {13, 600s, 600s}, {2000, 600s, 600s},
      {9, 60s, 51200ms}, {0, 50ms, 50ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::BackoffWait(c.attempts, c.cap), c.want) << c.attempts << " " << c.cap.count();
  }
  // Another base doubles the same way.
  EXPECT_EQ(util::BackoffWait(0, 60s, 1s), 1s);
  EXPECT_EQ(util::BackoffWait(3, 60s, 1s), 8s);
  // Doubling from 1 s six times would give 64 s, so the cap of 60 s decides.
  EXPECT_EQ(util::BackoffWait(6, 60s, 1s), 60s);
}

TEST(Heartbeat, SendsCountersFromZeroWithTheHeaderSet) {
  Beats b;
  b.Run();
  ASSERT_TRUE(Eventually([&] { return b.agent->Heartbeats().size() >= 3; }));
  auto sent = b.agent->Heartbeats();
  for (int i = 0; i < 3; ++i) {
    const auto& m = sent[i];
    EXPECT_EQ(m.path, "/vmware/heartbeat");
    EXPECT_EQ(m.body, "\"\"");
    const protocol::HeaderMap want{
        {"Lumora-Esxi-Host-Id", "u1"},
        {"Lumora-Regid", "reg-u1"},
        {"Lumora-Ipaddress", "10.0.0.1"},
        {"X-Request-Id", "tx-1"},
        {"Lumora-Plugin-Force-Send", "true"},
        {"Lumora-Communication-Method", "POST"},
        {"Lumora-Platform-Heartbeat-Counter", std::to_string(i)},
    };
    // The whole map is compared, so an additional header fails the test just as a missing one
    // does.
    EXPECT_EQ(m.headers, want);
  }
  // Default watchdog: a 10-second period and a first back-off of 0.1 s.
  auto waits = b.clock->Waits();
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits[0], 10s);
  EXPECT_EQ(waits[1], 100ms);
  EXPECT_TRUE(b.log.WaitFor("Successfully send heartbeat for: \"10.0.0.1\""));
  ASSERT_TRUE(Eventually([&] { return !b.Reported().empty(); }));
  auto reported = b.Reported();
  EXPECT_EQ(reported[0], false);
}

TEST(Heartbeat, CounterWrapsAfterOneHundredThousand) {
  Beats b;
  b.Run(MakeHost("u1", "10.0.0.1"), {}, 99999);
  ASSERT_TRUE(Eventually([&] { return b.agent->Heartbeats().size() >= 4; }));
  std::vector<std::string> counters;
  for (const auto& m : b.agent->Heartbeats()) {
    counters.push_back(m.headers.at("Lumora-Platform-Heartbeat-Counter"));
  }
  // More heartbeats may have been sent since the wait ended. The wrap goes from 100000 to 1, so 0
  // appears at a fresh start but not after a wrap.
  counters.resize(4);
  EXPECT_EQ(counters, (std::vector<std::string>{"99999", "100000", "1", "2"}));
}

TEST(Heartbeat, PeriodsFallBackWhenNotPositive) {
  const struct {
    std::string text;
    std::chrono::nanoseconds ping, maxAttempt;
  } cases[] = {
      {"", 10s, 60s}, {"0s", 10s, 60s}, {"0", 10s, 60s}, {"-1s", 10s, 60s}, {"2s", 2s, 2s},
  };
  for (const auto& c : cases) {
    config::Watchdog w;
    w.PingInterval = c.text;
    w.MaxAttemptInterval = c.text;
    EXPECT_EQ(hostHeartbeat::PingInterval(w), c.ping) << c.text;
    EXPECT_EQ(hostHeartbeat::MaxAttemptInterval(w), c.maxAttempt) << c.text;
  }
}

TEST(Heartbeat, BackoffDoublesWhileChecksFailAndResetsAfterAGoodOne) {
  struct Case {
    config::DurationString cap;
    std::vector<std::chrono::nanoseconds> want;
  };
  const Case cases[] = {
      {"", {100ms, 200ms, 400ms, 800ms, 100ms}},
      {"300ms", {100ms, 200ms, 300ms, 300ms, 100ms}},
      {"not a duration", {100ms, 200ms, 400ms, 800ms, 100ms}},
      // No cap at all would make the back-off no wait; the default applies.
      {"0", {100ms, 200ms, 400ms, 800ms, 100ms}},
      {"-5s", {100ms, 200ms, 400ms, 800ms, 100ms}},
  };
  for (const Case& c : cases) {
    config::Watchdog w;
    w.MaxAttemptInterval = c.cap;
    Beats b;
    b.fleet->FailChecks("10.0.0.1", 3);
    b.Run(MakeHost("u1", "10.0.0.1"), w);
    ASSERT_TRUE(Eventually([&] { return b.agent->Heartbeats().size() >= 2; }));
    ASSERT_TRUE(Eventually([&] { return b.Reported().size() >= 4; }));
    auto backoffs = b.Backoffs();
    backoffs.resize(5);
    EXPECT_EQ(backoffs, c.want) << c.cap.str();
    auto reported = b.Reported();
    reported.resize(4);
    EXPECT_EQ(reported, (std::vector<bool>{true, true, true, false})) << c.cap.str();
    EXPECT_EQ(b.log.Count("HostNotActiveError Host with IP \"10.0.0.1\" is not active Error : "
                          "dial tcp 10.0.0.1:443: connection refused"),
              3);
  }
}

TEST(Heartbeat, PoweredOffHostGetsNoHeartbeat) {
  Beats b;
  b.fleet->SetState("10.0.0.1", "poweredOff");
  b.Run();
  ASSERT_TRUE(b.log.WaitFor(
      "HostNotActiveError Host with IP \"10.0.0.1\" is not running host status poweredOff", 3));
  EXPECT_TRUE(b.agent->Heartbeats().empty());
  // The checks themselves succeeded, and the back-off stays at its start.
  // (The queue's reader records the third value just after it was taken.)
  ASSERT_TRUE(Eventually([&] { return b.Reported().size() >= 3; }));
  auto reported = b.Reported();
  EXPECT_EQ(reported[0], false);
  auto backoffs = b.Backoffs();
  ASSERT_GE(backoffs.size(), 3u);
  // Had the powered-off state counted as a failed check, the third back-off would be 400 ms.
  EXPECT_EQ(backoffs[2], 100ms);
}

TEST(Heartbeat, UnauthorizedAnswerRegistersTheHostAgainAndKeepsTheCounter) {
  Beats b;
  b.agent->SetStatus(401);
  b.Run();
  ASSERT_TRUE(Eventually([&] { return b.registrations->RegisteredOne().size() >= 2; }));
  EXPECT_EQ(b.registrations->RegisteredOne()[0], "u1@/vmware/registration");
  // The counter moves on when a heartbeat is accepted. Each one answered with 401 is therefore
  // sent again under the same number, and 1 follows once the agent answers 200.
  for (const auto& m : b.agent->Heartbeats()) {
    EXPECT_EQ(m.headers.at("Lumora-Platform-Heartbeat-Counter"), "0");
  }
  EXPECT_TRUE(
      b.log.WaitFor("Response Not OK Unable to send heartbeat for : \"10.0.0.1\" - and the error "
                    "is Unable to send heartbeat for host \"10.0.0.1\" and the response status "
                    "is 401"));
  b.agent->SetStatus(200);
  ASSERT_TRUE(Eventually([&] {
    auto sent = b.agent->Heartbeats();
    return sent.back().headers.at("Lumora-Platform-Heartbeat-Counter") == "1";
  }));
}

TEST(Heartbeat, AgentCoreDownCountsAsAFailedSend) {
  Beats b;
  b.agent->SetUnreachable(true);
  b.Run();
  ASSERT_TRUE(b.log.WaitFor(
      "Unable to send heartbeat for host \"10.0.0.1\" and the error is dial unix", 2));
  b.agent->SetUnreachable(false);
  ASSERT_TRUE(Eventually([&] { return !b.agent->Heartbeats().empty(); }));
  // Sends that failed to reach the agent did not use up a number either.
  EXPECT_EQ(b.agent->Heartbeats()[0].headers.at("Lumora-Platform-Heartbeat-Counter"), "0");
}

TEST(Heartbeat, TakesItsStopSignalAfterItsCheck) {
  config::Watchdog w;
  w.PingInterval = "30ms";
  Beats b({}, 1);  // real waits
  Beats::One& one = b.Run(MakeHost("u1", "10.0.0.1"), w);
  ASSERT_TRUE(one.stop.Send("10.0.0.1", b.ctx));
  ASSERT_TRUE(Eventually([&] { return one.ended.load() == 1; }));
  // The period ran out and the host was checked and reported once first.
  // The reader of the reconnect queue records a value just after taking it,
  // so the record may land a moment after the heartbeat has ended.
  EXPECT_EQ(b.fleet->Checks(), 1);
  ASSERT_TRUE(Eventually([&] { return !b.Reported().empty(); }));
  EXPECT_EQ(b.Reported(), std::vector<bool>{false});
  EXPECT_EQ(b.agent->Heartbeats().size(), 1u);
  EXPECT_EQ(b.log.Count("Heartbeat Service for IP 10.0.0.1 stopped"), 1);
  // Nothing is checked after it ended, and it ends once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The pause covers more than three periods of 30 ms, so a heartbeat that was still running would
  // have made another check by now.
  EXPECT_EQ(b.fleet->Checks(), 1);
  EXPECT_EQ(one.ended.load(), 1);
}

}  // namespace
}  // namespace vmwp::hosts
