// Figures of the running process for the status route, read from /proc.
#pragma once

#include <cstdint>
#include <string>

namespace vmwp::app {

struct ProcessStats {
  // -1 where the figure could not be read.
  int64_t rssBytes = -1;
  int64_t threads = -1;
  int64_t descriptors = -1;
};

// `procDir` is the process's folder under /proc: its "status" file gives
// the resident size and the threads, its "fd" folder the open descriptors
// (the one reading the folder included).
ProcessStats ReadProcessStats(const std::string& procDir = "/proc/self");

}  // namespace vmwp::app
