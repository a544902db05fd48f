/*
 * Finds the executable's path and the host name and caches each on first use in a function-local
 * static, whose initialisation the language makes thread-safe. A path of /opt/tool/bin/agent gives
 * "agent" and "/opt/tool/bin".
 */
#include "logger/process_info.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vmwp::logger {
namespace {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !p.empty()) return p;
  // Without /proc the name the process was started with is the best guess.
  return std::filesystem::absolute(program_invocation_name, ec);
}

}  // namespace

const std::string& ProcessName() {
  static const std::string name = ExecutablePath().filename().string();
  return name;
}

const std::string& ExecutableDir() {
  static const std::string dir = ExecutablePath().parent_path().string();
  return dir;
}

const std::optional<std::string>& HostName() {
  static const std::optional<std::string> host = []() -> std::optional<std::string> {
    char buf[HOST_NAME_MAX + 1] = {};
    // The zeroed buffer's last byte is withheld from gethostname, so even a truncated name stays
    // terminated.
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
    return std::string(buf);
  }();
  return host;
}

}  // namespace vmwp::logger
