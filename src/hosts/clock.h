// The waits of the hosts service and its heartbeats: heartbeat periods,
// back-off waits, the pause between web-function attempts and the pause
// inside a host-list update. Every wait asks the clock how long it really
// lasts, so tests can run the same code with millisecond waits and read back
// the waits that were asked for.
#pragma once

#include <chrono>
#include <memory>

namespace vmwp::hosts {

class Clock {
 public:
  virtual ~Clock() = default;
  // How long a wait of `d` really lasts. Called once per wait, just before
  // it starts, from any task.
  virtual std::chrono::nanoseconds Wait(std::chrono::nanoseconds d) = 0;
};

// Waits exactly what is asked.
std::shared_ptr<Clock> RealClock();

}  // namespace vmwp::hosts
