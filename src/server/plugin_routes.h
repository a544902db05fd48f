// The plugin's own paths (configuration block "pluginPath") and what answers
// them until the operations behind them are wired in.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "config/config.h"
#include "logger/log.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "server/action_route.h"
#include "server/data_routes.h"
#include "server/route_table.h"

namespace vmwp::server {

// The operations behind the routes that answer with data or act; an unset
// one leaves its path at 501.
struct ServedOperations {
  // "action".
  PowerAction powerAction;
  // "validateConnection".
  CredentialCheck validateConnection;
  // "reloadConfig".
  ConfigReload reloadConfig;
  // The data paths ("hosts", "performance", "relations", ...), by path.
  std::map<std::string, DataQuery> data;
};

struct PluginOperations {
  // The cancellation context of the plugin, and its cancel operation.
  runtime::Context ctx;
  runtime::CancelFunc cancel;
  // Host-list update requests; unbuffered, read by the update trigger.
  runtime::Chan<bool> updateRequest;
  // How long an update request waits for the trigger to take it. The
  // trigger may be busy with an earlier update; the agent core is told 503
  // and can ask again rather than being held.
  std::chrono::milliseconds queue_timeout{std::chrono::seconds(5)};
  std::shared_ptr<logger::Log> log;
  ServedOperations served;
};

// Every non-empty configured path answers 501 until its operation registers
// a handler; "hostsUpdate", "shutdown" and the operations set in `ops` are
// served here.
runtime::Error RegisterPluginRoutes(RouteTable& routes, const config::PluginPath& paths,
                                    const PluginOperations& ops);

// One value on the update-request queue, then 200; 503 when nobody takes it
// within the time limit or the plugin is stopping.
protocol::HandleRoute HostsUpdateHandler(const PluginOperations& ops);
// Ends the plugin's cancellation context and answers 200.
protocol::HandleRoute ShutdownHandler(const PluginOperations& ops);
// 501 with the error-code header naming the path.
protocol::HandleRoute NotImplementedHandler();

}  // namespace vmwp::server
