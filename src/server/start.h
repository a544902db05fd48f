// Starting the plugin request server with the plugin's own routes.
#pragma once

#include <memory>
#include <string>

#include "config/config.h"
#include "server/plugin_routes.h"
#include "server/server.h"

namespace vmwp::server {

struct Collaborators {
  std::shared_ptr<const config::Config> cfg;
  // The core-to-plugin channel (third command-line argument).
  std::string channel;
  PluginOperations ops;
};

// Listens, registers the configured paths and serves until ops.ctx ends.
// The caller keeps the server to register more handlers and to Wait on it.
runtime::Result<std::unique_ptr<Server>> Start(const Collaborators& c, ServerOptions options = {});

}  // namespace vmwp::server
