// The configuration reload behind the "reloadConfig" route: the file is
// read again and every setting that the running plugin can take over is
// applied at once; the changed settings it takes only when it starts are
// named, in the answer and in the log.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broadcast/loop_set.h"
#include "config/config.h"
#include "hosts/manager.h"
#include "logger/log.h"
#include "server/data_routes.h"

namespace vmwp::app {

// Of the changed settings (key paths as config::ChangedSettings names
// them), those a running plugin keeps until it starts again: the request
// server's paths, the agent-core paths and the watchdog
// settings that the host-down processor, the de-registration and the
// running heartbeats were given. The order of `changed` is kept.
std::vector<std::string> RestartNeeded(const std::vector<std::string>& changed);

class Reloader {
 public:
  // `loops` and `manager` may be null (nothing there to follow the record).
  Reloader(std::string configPath, std::shared_ptr<broadcast::LoopSet> loops,
           std::shared_ptr<hosts::Manager> manager, std::shared_ptr<logger::Log> log);

  // Loads the file into the configuration holder (an invalid file is the
  // error, and the running record stays) and applies it: the broadcaster
  // loops and the real-time listener (broadcast::LoopSet::Apply), the
  // hosts service (hosts::Manager::ApplyConfig), the log level and file
  // limits. Snapshot intervals and the TLS trust are read from the holder
  // where they are used, so they need nothing more. Calls are serialised.
  runtime::Result<server::ReloadReport> Reload(const std::string& transactionID);

 private:
  const std::string configPath_;
  const std::shared_ptr<broadcast::LoopSet> loops_;
  const std::shared_ptr<hosts::Manager> manager_;
  const std::shared_ptr<logger::Log> log_;
  std::mutex mu_;
};

}  // namespace vmwp::app
