/*
 * Completes a logger's settings, building the default log path from the executable's directory,
 * the process name and the logger's name.
 */
#include "logger/config.h"

#include <algorithm>
#include <filesystem>

#include "logger/process_info.h"

namespace vmwp::logger {

std::string DefaultFileName(const std::string& loggerName) {
  const std::string& process = ProcessName();
  std::string base = process;
  if (loggerName != process) {
    std::string compact = loggerName;
    std::erase(compact, ' ');
    base += "-" + compact;
  }
  return (std::filesystem::path(ExecutableDir()) / (base + ".log")).string();
}

Config WithDefaults(Config c) {
  if (c.Name.empty()) c.Name = ProcessName();
  // Name has to be filled first, because the path is derived from it. With process "agent", the
  // name "My Log" gives "agent-MyLog.log", and an empty one would give "agent-.log".
  if (c.FileName.empty()) c.FileName = DefaultFileName(c.Name);
  if (c.MaxSize <= 0) c.MaxSize = kDefaultMaxSizeMB;
  if (c.MaxAge <= 0) c.MaxAge = kDefaultMaxAgeDays;
  if (c.MaxBackups <= 0) c.MaxBackups = kDefaultMaxBackups;
  if (c.ServiceName.empty()) c.ServiceName = ProcessName();
  if (c.Filler.empty()) c.Filler = kDefaultFiller;
  c.LogLevel = c.LogLevel.Effective();
  c.Destination = c.Destination.Effective();
  if (c.LogFormat.empty()) c.LogFormat = kFormatText;
  return c;
}

}  // namespace vmwp::logger
