// The two texts Go's time.Time gives a UTC time, for the formatter's %v and
// %#v of time points.
#pragma once

#include <chrono>
#include <string>

namespace vmwp::runtime {

// time.Time.String: "2006-01-02 15:04:05.999999999 +0000 UTC", fraction
// digits only as far as they are not zero.
std::string GoTimeString(std::chrono::sys_time<std::chrono::nanoseconds> t);

// time.Time.GoString: "time.Date(2006, time.January, 2, 15, 4, 5, 0, time.UTC)".
std::string GoTimeSyntax(std::chrono::sys_time<std::chrono::nanoseconds> t);

}  // namespace vmwp::runtime
