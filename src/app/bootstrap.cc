#include "app/bootstrap.h"

#include <exception>
#include <mutex>

#include "agent/instance.h"
#include "clar/channels.h"
#include "logger/logger.h"
#include "runtime/sprintf.h"
#include "server/start.h"
#include "webfunction/web_function_service.h"

namespace vmwp::app {
namespace {

// What the bootstrap started and the process keeps until it exits.
struct Running {
  std::mutex m;
  std::shared_ptr<agent::Client> agentClient;
  std::shared_ptr<webfunction::WebFunctionService> webFunction;
  std::unique_ptr<server::Server> server;
  Queues queues;
};

Running& State() {
  static Running r;
  return r;
}

runtime::Error Wire(const runtime::Context& ctx, const std::shared_ptr<const config::Config>& cfg,
                    const runtime::CancelFunc& cancel, const std::string& txid) {
  (void)txid;
  Running& running = State();
  const clar::Channels channels = clar::GetChannels();
  Queues queues = MakeQueues();

  auto webFunction = std::make_shared<webfunction::serviceImpl>(
      logger::Get(), webfunction::webfunctionService{"decipher-service-channel", "/handshake",
                                                     "/data", "", "/tmp/"});

  auto agentClient = agent::Instance(channels.pluginToCore);
  if (!agentClient.ok()) return agentClient.error();

  server::Collaborators collaborators;
  collaborators.cfg = cfg;
  collaborators.channel = channels.coreToPlugin;
  collaborators.ops.ctx = ctx;
  collaborators.ops.cancel = cancel;
  collaborators.ops.updateRequest = queues.updateRequest;
  collaborators.ops.log = logger::Get();
  auto srv = server::Start(collaborators);
  if (!srv.ok()) return runtime::Wrap(srv.error(), "failed to start plugin server");

  std::lock_guard lock(running.m);
  running.agentClient = *agentClient;
  running.webFunction = std::move(webFunction);
  running.server = std::move(srv).value();
  running.queues = std::move(queues);
  return {};
}

}  // namespace

Queues MakeQueues() {
  return Queues{runtime::Chan<bool>(std::size_t{0}), runtime::Chan<bool>(std::size_t{0}),
                runtime::Chan<bool>(std::size_t{0})};
}

runtime::Error Bootstrap(const runtime::Context& ctx, std::shared_ptr<const config::Config> cfg,
                         const runtime::CancelFunc& cancel, runtime::Context* reloadCtx,
                         runtime::CancelFunc* reloadCancel, const std::string& txid) {
  (void)reloadCtx;
  (void)reloadCancel;
  try {
    return Wire(ctx, cfg, cancel, txid);
  } catch (const std::exception& e) {
    return runtime::Errorf("fatal error: %s", e.what());
  } catch (...) {
    return runtime::Error::New("fatal error: unknown fault");
  }
}

void WaitStopped() {
  std::unique_ptr<server::Server> srv;
  {
    std::lock_guard lock(State().m);
    srv = std::move(State().server);
  }
  if (srv) srv->Wait();
}

}  // namespace vmwp::app
