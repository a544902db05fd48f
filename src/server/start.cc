#include "server/start.h"

namespace vmwp::server {

runtime::Result<std::unique_ptr<Server>> Start(const Collaborators& c, ServerOptions options) {
  if (!c.cfg || !c.ops.log || !c.ops.cancel) {
    return runtime::Error::New("request server: configuration, logger and cancel are required");
  }
  auto srv = Server::Listen(c.ops.ctx, c.channel, c.ops.log, options);
  if (!srv.ok()) return srv.error();
  // Routes are in place before the first connection can be answered: the
  // server only dispatches after a whole request has arrived, and an early
  // request finds 404 at worst, never a half-built table.
  if (auto err = RegisterPluginRoutes((*srv)->routes(), c.cfg->PluginPath, c.ops)) return err;
  return srv;
}

}  // namespace vmwp::server
