#include "app/reload.h"

#include <string_view>

#include "config/changes.h"
#include "config/holder.h"
#include "config/load.h"
#include "logger/registry.h"
#include "runtime/sprintf.h"
#include "vmware/tls_config.h"

namespace vmwp::app {
namespace {

bool Under(const std::string& setting, std::string_view prefix) {
  if (setting.compare(0, prefix.size(), prefix) != 0) return false;
  return setting.size() == prefix.size() || setting[prefix.size()] == '.';
}

// Settings read where they are used: at each run, each new session, each
// host-list fetch or each reconnection wait.
bool ReadWhereUsed(const std::string& setting) {
  static constexpr std::string_view kAtUse[] = {
      "snapshotIntervalInSecond", "insecureSkipVerify", "tlsCAFile",
      "webFunctionName",          "providerName",       "webFunctionCallAttempt",
      "reconnectMaxInterval",
  };
  for (std::string_view prefix : kAtUse) {
    if (Under(setting, prefix)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> RestartNeeded(const std::vector<std::string>& changed) {
  // The request server registers its paths once. The host-down processor
  // and the de-registration are given the agent-core paths at start-up,
  // the data path included; each host's heartbeat is given the watchdog
  // settings and paths when the host is set up, which a reload does not do.
  static constexpr std::string_view kAtStart[] = {"pluginPath", "agentPath", "watchdog"};
  std::vector<std::string> out;
  for (const std::string& setting : changed) {
    for (std::string_view prefix : kAtStart) {
      if (Under(setting, prefix)) {
        out.push_back(setting);
        break;
      }
    }
  }
  return out;
}

Reloader::Reloader(std::string configPath, std::shared_ptr<broadcast::LoopSet> loops,
                   std::shared_ptr<hosts::Manager> manager, std::shared_ptr<logger::Log> log)
    : configPath_(std::move(configPath)),
      loops_(std::move(loops)),
      manager_(std::move(manager)),
      log_(std::move(log)) {}

runtime::Result<server::ReloadReport> Reloader::Reload(const std::string& transactionID) {
  std::lock_guard lock(mu_);
  const std::shared_ptr<const config::Config> before = config::Holder().Get();
  auto loaded = config::Load(configPath_);
  if (!loaded.ok()) {
    log_->Error(transactionID, "ConfigReloadErr",
                "configuration reload: %v; the running configuration stays", loaded.error());
    return loaded.error();
  }
  const std::shared_ptr<const config::Config> after = *loaded;
  const std::vector<std::string> changed =
      before ? config::ChangedSettings(*before, *after) : std::vector<std::string>{};

  server::ReloadReport report;
  // The loops first: a listener switched on has its reader of the reload
  // queue before the hosts service starts writing to it.
  if (loops_) report.applied = loops_->Apply(after, transactionID);
  if (manager_) manager_->ApplyConfig(*after);

  const bool logChanged = !before ||
                          !(before->LogLevel.Effective() == after->LogLevel.Effective()) ||
                          before->LogMaxFileSize != after->LogMaxFileSize ||
                          before->LogKeepOldFiles != after->LogKeepOldFiles;
  if (logChanged) {
    logger::LogResult updated =
        logger::SetLevelAndLimits(after->LogLevel, static_cast<int>(after->LogMaxFileSize),
                                  static_cast<int>(after->LogKeepOldFiles));
    if (updated.error) {
      log_->Error(transactionID, "ConfigReloadErr",
                  "configuration reload: log settings not applied: %v", updated.error);
    } else {
      report.applied.push_back(
          runtime::Sprintf("log: level %s, %d MB per file, %d old files kept",
                           std::string(after->LogLevel.Effective().TrimmedName()),
                           after->LogMaxFileSize, after->LogKeepOldFiles));
    }
  }
  for (const std::string& setting : changed) {
    if (ReadWhereUsed(setting)) report.applied.push_back(setting + ": in effect from its next use");
  }
  report.restartNeeded = RestartNeeded(changed);

  log_->Info(transactionID, "%s", server::ReloadMessage(report));
  vmware::WarnIfUnverified(*after, *log_, transactionID);
  return report;
}

}  // namespace vmwp::app
