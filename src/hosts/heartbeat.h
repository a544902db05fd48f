// The heartbeat of one managed host: at a fixed period it checks the host's
// health over its vSphere client, reports the outcome on the reconnect queue
// and, while the host is powered on, tells the agent core that it is alive.
// The heartbeat scheduler (heartbeat_scheduler.h) decides when it beats and
// on which of its workers; this class is one host's beat and its state.
//
// A heartbeat ends when it takes its stop signal or when its context ends.
// It looks at the stop signal once per period, right after its check: a
// rebuild that stops the heartbeats therefore waits until each has checked
// (and reported) once, which is what keeps reconnection passes from
// rebuilding again before the new heartbeats could tell that all is well.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "agent/client.h"
#include "config/config.h"
#include "hosts/clock.h"
#include "logger/log.h"
#include "model/host_information.h"
#include "model/host_status.h"
#include "registration/registration.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "vmware/client.h"

namespace vmwp::hosts {

// The counter the agent core sees runs 0..kCounterWrap, then 1..kCounterWrap.
inline constexpr int64_t kCounterWrap = 100000;

class hostHeartbeat final {
 public:
  struct Fields {
    std::chrono::nanoseconds pingInterval;
    std::chrono::nanoseconds maxAttemptInterval;
    std::shared_ptr<vmware::Client> client;
    model::HostInformation hostInformation;
    config::Watchdog cfgWatchdog;
    std::shared_ptr<agent::Client> agentClient;
    std::string heartbeatPath;
    // Shared with the managed-host entry; the value given is the address.
    runtime::Chan<std::string> stopHeartbeat;
    int64_t counter = 0;
    int64_t attempts = 0;
    std::shared_ptr<registration::RegisterationFactory> registerFactory;
    std::string registrationPath;
    runtime::Chan<bool> reconnect;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<logger::Log> log;
    // Takes the outcome of every health check as a status record; it
    // decides what is news and must never block. May be empty.
    std::function<void(const model::HostStatus&)> statusChecked;
  };

  // Intervals from the watchdog block: the period ("pingInterval", 10s when
  // it does not parse) and the back-off cap ("maxAttemptInterval", 60s).
  static std::chrono::nanoseconds PingInterval(const config::Watchdog& w);
  static std::chrono::nanoseconds MaxAttemptInterval(const config::Watchdog& w);

  explicit hostHeartbeat(Fields f) : f_(std::move(f)) {}

  // None of the calls below may run at the same time as another on the same
  // heartbeat: the counter and the back-off belong to whoever runs it.

  // Logs that the heartbeat began; once, before its first wait.
  void Started(std::string_view transactionID);
  // How long to wait before the next check, as the clock says: the period,
  // then the back-off after failed checks (each asked of the clock apart).
  std::chrono::nanoseconds NextWait();
  // One check, then one look at the stop signal (never waiting for it).
  // False when the heartbeat took its signal or `ctx` has ended: it is over.
  bool Beat(const runtime::Context& ctx, std::string_view transactionID);

 private:
  // The per-host back-off before a check.
  std::chrono::nanoseconds waitForNextCheck() const;
  void check(const runtime::Context& ctx, std::string_view txid);
  runtime::Error sendHeartbeat(std::string_view txid);

  Fields f_;
};

}  // namespace vmwp::hosts
