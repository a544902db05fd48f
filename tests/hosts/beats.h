// Heartbeats of hosts on the fakes of fakes.h, run by one scheduler under a
// context of their own, with a reader of the reconnect queue as the
// reconnection listener would be. Ends the context on destruction and checks
// that every task has ended.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/fakes.h"
#include "hosts/heartbeat.h"
#include "hosts/heartbeat_scheduler.h"
#include "runtime/task.h"

namespace vmwp::hosts::testing {

struct Beats {
  // One heartbeat and what the test sees of it.
  struct One {
    std::shared_ptr<hostHeartbeat> hb;
    runtime::Chan<std::string> stop{std::size_t{0}};
    std::atomic<int> ended{0};
  };

  // `timeDivisor` shortens every wait (1: real waits).
  explicit Beats(HeartbeatScheduler::Limits limits = {}, int64_t timeDivisor = 1000)
      : clock(std::make_shared<RecordingClock>(timeDivisor)) {
    auto [c, cancel] = runtime::WithCancel(runtime::Context::Background());
    ctx = c;
    end = cancel;
    scheduler = std::make_unique<HeartbeatScheduler>(ctx, limits);
    runtime::Go([this] {
      while (auto v = reconnect.Recv(ctx)) {
        std::lock_guard lock(mu);
        reported.push_back(*v);
      }
    });
  }
  ~Beats() {
    end();
    EXPECT_TRUE(runtime::WaitTasksFor(std::chrono::seconds(10))) << "tasks left running";
  }

  // A heartbeat of `host`, not started yet.
  One& Make(const model::Host& host, config::Watchdog watchdog = {}, int64_t counter = 0) {
    One& one = beats.emplace_back();
    one.hb = std::make_shared<hostHeartbeat>(hostHeartbeat::Fields{
        hostHeartbeat::PingInterval(watchdog),
        hostHeartbeat::MaxAttemptInterval(watchdog),
        std::make_shared<FakeClient>(fleet, host),
        model::MakeHostInformation(host),
        watchdog,
        agent,
        "/vmware/heartbeat",
        one.stop,
        counter,
        0,
        registrations,
        "/vmware/registration",
        reconnect,
        clock,
        log.log(),
        nullptr,
    });
    return one;
  }
  void Start(One& one) {
    scheduler->Add(one.hb, "tx-1", [&one] { ++one.ended; });
  }
  One& Run(const model::Host& host = MakeHost("u1", "10.0.0.1"), config::Watchdog watchdog = {},
           int64_t counter = 0) {
    One& one = Make(host, std::move(watchdog), counter);
    Start(one);
    return one;
  }

  std::vector<bool> Reported() {
    std::lock_guard lock(mu);
    return reported;
  }
  // The back-off waits asked for, of a single heartbeat: every second wait,
  // after each period.
  std::vector<std::chrono::nanoseconds> Backoffs() {
    std::vector<std::chrono::nanoseconds> out;
    auto waits = clock->Waits();
    for (std::size_t i = 1; i < waits.size(); i += 2) out.push_back(waits[i]);
    return out;
  }
  // Heartbeats the agent core received from `address`.
  int From(const std::string& address) {
    int n = 0;
    for (const auto& m : agent->Heartbeats()) n += m.headers.at("Lumora-Ipaddress") == address;
    return n;
  }

  runtime::Context ctx;
  runtime::CancelFunc end;
  CapturedLog log;
  std::shared_ptr<Fleet> fleet = std::make_shared<Fleet>();
  std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
  std::shared_ptr<FakeRegistration> registrations = std::make_shared<FakeRegistration>();
  std::shared_ptr<RecordingClock> clock;
  runtime::Chan<bool> reconnect{std::size_t{0}};
  std::unique_ptr<HeartbeatScheduler> scheduler;
  std::mutex mu;
  std::vector<bool> reported;
  // Stable addresses: the scheduler's end callbacks point into it.
  std::deque<One> beats;
};

}  // namespace vmwp::hosts::testing
