// The settings of one logger. Empty or non-positive fields take defaults
// when the settings are applied (WithDefaults), and the logger keeps the
// completed copy, so what it reports is what it uses.
#pragma once

#include <string>

#include "logger/level.h"

namespace vmwp::logger {

struct Config {
  std::string Name;                 // "name"; default: the process name
  std::string FileName;             // "filename"; default: beside the executable
  int MaxSize = 0;                  // "maxsize", megabytes; default 20
  int MaxAge = 0;                   // "maxage", days; default 30
  int MaxBackups = 0;               // "maxbackups"; default 5
  std::string ServiceName;          // "servicename"; default: the process name
  std::string ServiceVersion;       // "serviceversion"
  std::string ServiceOwner;         // "serviceowner"
  std::string CommitSHA;            // "commitid"
  std::string BuildNumber;          // "buildnumber"
  std::string BuildVersion;         // "buildversion"
  std::string CurrentEnvironment;   // "environment"
  std::string Filler;               // "filler"; default "-", the host name when it cannot be read
  logger::LogLevel LogLevel;        // "logLevel"; default INFO
  logger::Destination Destination;  // "destination"; default FILE
  logger::LogFormat LogFormat;      // "format"; default "Text"
  int RelativeCallDepth = 0;
};

inline constexpr int kDefaultMaxSizeMB = 20;
inline constexpr int kDefaultMaxAgeDays = 30;
inline constexpr int kDefaultMaxBackups = 5;
inline constexpr const char* kDefaultFiller = "-";

// The file a logger of this name writes to when none is configured: the
// executable's directory joined with the process name, or with
// "<process>-<name without blanks>" for any other logger, plus ".log".
std::string DefaultFileName(const std::string& loggerName);

// A copy with every default of the table filled in.
Config WithDefaults(Config c);

}  // namespace vmwp::logger
