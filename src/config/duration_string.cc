#include "config/duration_string.h"

#include "runtime/duration.h"

namespace vmwp::config {

runtime::Result<std::chrono::nanoseconds> DurationString::Duration() const {
  return runtime::ParseDuration(text_);
}

std::chrono::nanoseconds DurationString::DurationDefault(std::chrono::nanoseconds fallback) const {
  runtime::Result<std::chrono::nanoseconds> d = Duration();
  return d.ok() ? *d : fallback;
}

std::chrono::nanoseconds DurationString::PositiveOr(std::chrono::nanoseconds fallback) const {
  runtime::Result<std::chrono::nanoseconds> d = Duration();
  return d.ok() && *d > std::chrono::nanoseconds::zero() ? *d : fallback;
}

}  // namespace vmwp::config
