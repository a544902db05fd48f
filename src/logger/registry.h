// The process-wide registry of named loggers. It starts with one logger,
// "Discard-Logger", that drops everything; the process entry then creates
// the default logger (named after the executable) and later updates it in
// place. Loggers are never removed.
#pragma once

#include <memory>
#include <string>

#include "logger/config.h"
#include "logger/log.h"
#include "runtime/error.h"

namespace vmwp::logger {

inline constexpr const char* kDiscardLoggerName = "Discard-Logger";

// A logger and the error of getting it. Both can be set: Create of a taken
// name gives the existing logger together with the error.
struct LogResult {
  std::shared_ptr<Log> log;
  runtime::Error error;
};

// Makes and registers a logger. A taken name gives the registered logger
// and "LoggerAlreadyInitialized for name :: <name> and File :: <file>".
// An output that cannot be opened (log directory not creatable) gives no
// logger and the error; nothing is registered then.
LogResult Create(const Config& settings);

// Gives the registered logger of that name the new settings in place, so
// that every holder sees them; creates it when there is none. When the new
// output cannot be opened, the logger keeps its old settings and output and
// the error is returned with it.
LogResult Update(const Config& settings);

// The default logger with a new level and file limits (megabytes, backups
// kept; defaults for values that are not positive), every other setting
// kept. As Update when they cannot be applied.
LogResult SetLevelAndLimits(logger::LogLevel level, int maxSizeMB, int maxBackups);

// The default logger, named after the executable; created with empty
// settings on first use. Never null: if even its log file cannot be opened,
// it writes to standard error so that nothing vanishes silently.
std::shared_ptr<Log> Get();

// The logger of that name (empty: the default logger). Asking for a name
// that was never registered is a programming error, not a condition to
// handle: the process writes "logger with Name: <name> does not exist" to
// standard error and aborts.
std::shared_ptr<Log> GetViaName(const std::string& name);

}  // namespace vmwp::logger
