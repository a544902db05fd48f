// The operations behind the request server's data, check and action
// routes, built from the same facades and collectors the broadcasters use.
#pragma once

#include <memory>

#include "broadcast/loop_set.h"
#include "config/config.h"
#include "hosts/manager.h"
#include "logger/log.h"
#include "server/plugin_routes.h"

namespace vmwp::app {

// `configPath` is the file that "reloadConfig" reads again; `loops` the
// broadcasting machinery a reload applies the new record to (null: none).
server::ServedOperations Served(const config::PluginPath& paths,
                                std::shared_ptr<hosts::Manager> manager, std::string configPath,
                                std::shared_ptr<logger::Log> log,
                                std::shared_ptr<broadcast::LoopSet> loops = nullptr);

}  // namespace vmwp::app
