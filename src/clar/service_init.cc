/*
 * Settles the paths from the process arguments and hands them out as copies. Setup and getters
 * share one mutex, so no getter sees a setup half done, though two getter calls may fall on either
 * side of one.
 */
#include "clar/service_init.h"

#include <filesystem>

namespace vmwp::clar {
namespace {

// The path without its last element, "." when nothing is left.
std::string DirectoryPart(const std::string& path) {
  // "/opt/app/plugin" gives "/opt/app", while a bare "plugin" has no parent and gives ".".
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

}  // namespace

std::string serviceInit::GetConfigPath() const {
  std::lock_guard lock(m_);
  return configFilePath_;
}

std::string serviceInit::GetExecutablePath() const {
  std::lock_guard lock(m_);
  return executablePath_;
}

std::string serviceInit::GetLogFilePath() const {
  std::lock_guard lock(m_);
  return logFilePath_;
}

void serviceInit::SetupOsArgs(const std::string& configDefault, const std::string& logDefault,
                              const std::vector<std::string>& args, int configIndex, int logIndex) {
  std::lock_guard lock(m_);
  // The defaults go in first, so a repeated call does not keep a path from earlier arguments.
  configFilePath_ = configDefault;
  logFilePath_ = logDefault;
  configIndex_ = configIndex;
  logIndex_ = logIndex;
  auto present = [&](int i) {
    // The bounds are checked before `args[i]` is read; a negative position counts as absent.
    return i >= 0 && static_cast<size_t>(i) < args.size() && !args[i].empty();
  };
  if (present(configIndex)) configFilePath_ = args[configIndex];
  if (present(logIndex)) logFilePath_ = args[logIndex];
  // Unlike the two file paths this one has no default: without an argument 0 it keeps its former
  // value.
  if (!args.empty() && !args[0].empty()) executablePath_ = DirectoryPart(args[0]);
}

ServiceInit& ServiceInitFactoryImpl::GetServiceInit() {
  static serviceInit instance;
  return instance;
}

}  // namespace vmwp::clar
