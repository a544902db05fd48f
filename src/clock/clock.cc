/*
 * Remembers the last reading under a mutex; UTC takes a reading of its own only while none is
 * kept.
 */
#include "clock/clock.h"

namespace vmwp::clock {

json::Time realClock::Now() {
  std::lock_guard lock(m_);
  currTime = json::Time::Now();
  return currTime;
}

json::Time realClock::UTC() {
  std::lock_guard lock(m_);
  if (currTime.IsZero()) currTime = json::Time::Now();
  return currTime;
}

std::shared_ptr<Clock> NewClock() {
  return std::make_shared<realClock>();
}

}  // namespace vmwp::clock
