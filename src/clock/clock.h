// The clock that stamps the checksum store's entries.
//
// `UTC` returns the instant of the last `Now` (or the present time when
// `Now` was never called), so a caller that wants the present time calls
// `Now` first. One clock may be shared by many tasks: a task that needs an
// instant reads `Now` once into a local and uses that value, instead of
// calling `UTC` afterwards and risking another task's `Now` in between.
#pragma once

#include <memory>
#include <mutex>

#include "json/time.h"

namespace vmwp::clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // Reads the system clock, remembers the reading and returns it.
  virtual json::Time Now() = 0;
  // The remembered reading (the present time when there is none yet). A
  // time point carries no zone, so the value is the same instant that the
  // store writes in UTC.
  virtual json::Time UTC() = 0;
};

class realClock final : public Clock {
 public:
  json::Time Now() override;
  json::Time UTC() override;

 private:
  std::mutex m_;
  json::Time currTime;
};

std::shared_ptr<Clock> NewClock();

}  // namespace vmwp::clock
