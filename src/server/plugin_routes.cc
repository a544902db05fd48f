/*
 * Fills the route table in two passes: a 501 placeholder for each configured path, then the real
 * handlers over the placeholders. The update and shutdown handlers hold their own copy of
 * PluginOperations, taken at registration, so later changes to the caller's struct do not reach
 * them. A host-list update is handed over a channel to whoever reads it, whereas shutdown cancels
 * the context directly; the update handler also watches that context.
 */
#include "server/plugin_routes.h"

#include "protocol/request.h"
#include "runtime/select.h"

namespace vmwp::server {

protocol::HandleRoute HostsUpdateHandler(const PluginOperations& ops) {
  return [ops](const protocol::Request& req) {
    bool taken = false;
    // Of the three outcomes only the send sets taken, so a timeout and a cancelled context both
    // lead to the 503 below.
    runtime::Select()
        .Send(ops.updateRequest, true, [&] { taken = true; })
        .Done(ops.ctx, [] {})
        .After(ops.queue_timeout, [] {})
        .Wait();
    protocol::ResponseResult out;
    if (!taken) {
      ops.log->Warn(req.transaction_id, "host-list update request not taken within %v",
                    ops.queue_timeout);
      out.response.SetError(503,
                            runtime::Error::New("host-list update is busy or the plugin stops"));
      return out;
    }
    ops.log->Info(req.transaction_id, "host-list update requested");
    out.response.status = 200;
    return out;
  };
}

protocol::HandleRoute ShutdownHandler(const PluginOperations& ops) {
  return [ops](const protocol::Request& req) {
    ops.log->Info(req.transaction_id, "shutdown requested");
    // Cancels before the answer is built; nothing here waits for other work to stop.
    ops.cancel();
    protocol::ResponseResult out;
    out.response.status = 200;
    return out;
  };
}

protocol::HandleRoute NotImplementedHandler() {
  return [](const protocol::Request& req) {
    protocol::ResponseResult out;
    out.response.SetError(501, runtime::Error::New("path " + req.path + " is not served yet"));
    return out;
  };
}

runtime::Error RegisterPluginRoutes(RouteTable& routes, const config::PluginPath& p,
                                    const PluginOperations& ops) {
  // This pass must stay first: Handle replaces an earlier route, so placeholders registered last
  // would hide the real handlers.
  for (const std::string* path :
       {&p.Hosts, &p.Shutdown, &p.Performance, &p.HostServices, &p.Events, &p.Datastores,
        &p.Sensors, &p.ReloadConfig, &p.ValidateConnection, &p.Asset, &p.Systemstate,
        &p.HostsInventory, &p.Relations, &p.HostsPerformance, &p.Action, &p.HostsUpdate,
        &p.GenericPerf, &p.Status}) {
    if (path->empty()) continue;
    if (auto err = routes.Handle(*path, NotImplementedHandler())) return err;
  }
  if (!p.HostsUpdate.empty()) {
    if (auto err = routes.Handle(p.HostsUpdate, HostsUpdateHandler(ops))) return err;
  }
  if (!p.Shutdown.empty()) {
    if (auto err = routes.Handle(p.Shutdown, ShutdownHandler(ops))) return err;
  }
  if (!p.Action.empty() && ops.served.powerAction) {
    if (auto err = routes.Handle(p.Action, ActionHandler(ops.served.powerAction))) return err;
  }
  if (!p.ValidateConnection.empty() && ops.served.validateConnection) {
    if (auto err = routes.Handle(p.ValidateConnection,
                                 ValidateConnectionHandler(ops.served.validateConnection))) {
      return err;
    }
  }
  if (!p.ReloadConfig.empty() && ops.served.reloadConfig) {
    if (auto err = routes.Handle(p.ReloadConfig, ReloadConfigHandler(ops.served.reloadConfig))) {
      return err;
    }
  }
  // Last in order, so a data path equal to one above takes it over; paths absent from the
  // configuration block are registered too.
  for (const auto& [path, query] : ops.served.data) {
    if (path.empty() || !query) continue;
    if (auto err = routes.Handle(path, DataHandler(query))) return err;
  }
  return {};
}

}  // namespace vmwp::server
