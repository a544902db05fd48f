// Facts about the running process that loggers need for their defaults and
// their lines. Each is read once and cached: they do not change while the
// process runs, and logging must not pay a system call per entry.
#pragma once

#include <optional>
#include <string>

namespace vmwp::logger {

// The file name of the executable (no directory).
const std::string& ProcessName();
// The absolute directory of the executable.
const std::string& ExecutableDir();
// The machine's host name, or nullopt when it cannot be read (the caller
// then uses its filler).
const std::optional<std::string>& HostName();

}  // namespace vmwp::logger
