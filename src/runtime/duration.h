// Duration text as the configuration and the log messages write it: the
// grammar and canonical form of Go's time package ("300ms", "1.5h", "2h45m",
// "6m49.6s"), so configuration files written for the system keep meaning the
// same thing and messages print durations the same way.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::runtime {

// Parses an optionally signed sequence of decimal numbers, each with an
// optional fraction and a unit (ns, us, µs, μs, ms, s, m, h). A bare "0" needs
// no unit. Errors read like Go's: `time: invalid duration "x"`,
// `time: missing unit in duration "1"`, `time: unknown unit "x" in duration
// "1x"`; values beyond the int64 nanosecond range are invalid.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// The canonical text: "0s", "1.5µs", "100ms", "1.6s", "6m49.6s", "2h0m0s",
// "-1m30s". Under a second the largest fitting unit below a second is used;
// from a second up, hours, minutes and seconds with trailing zero fraction
// digits dropped.
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace vmwp::runtime
