#include "app/bootstrap.h"

#include <exception>
#include <mutex>

#include "agent/instance.h"
#include "clar/channels.h"
#include "hosts/new.h"
#include "logger/logger.h"
#include "processors/host_down_processor.h"
#include "runtime/sprintf.h"
#include "runtime/task.h"
#include "server/start.h"
#include "webfunction/web_function_service.h"

namespace vmwp::app {
namespace {

// What the bootstrap started and the process keeps until it exits.
struct Running {
  std::mutex m;
  std::shared_ptr<agent::Client> agentClient;
  std::shared_ptr<webfunction::WebFunctionService> webFunction;
  std::shared_ptr<hosts::Manager> hostsService;
  std::shared_ptr<processors::HostDownProcessorIface> hostDown;
  std::unique_ptr<server::Server> server;
  Queues queues;
};

Running& State() {
  static Running r;
  return r;
}

runtime::Error Wire(const runtime::Context& ctx, const std::shared_ptr<const config::Config>& cfg,
                    const runtime::CancelFunc& cancel, const std::string& txid) {
  Running& running = State();
  const clar::Channels channels = clar::GetChannels();
  Queues queues = MakeQueues();

  auto webFunction = std::make_shared<webfunction::serviceImpl>(
      logger::Get(), webfunction::webfunctionService{"decipher-service-channel", "/handshake",
                                                     "/data", "", "/tmp/"});

  auto agentClient = agent::Instance(channels.pluginToCore);
  if (!agentClient.ok()) return agentClient.error();

  // The hosts service signals the reload queue after every rebuild and waits
  // until the signal is taken. Its reader is the real-time listener's restart
  // task, which the broadcasters start; until they are wired here, the signal
  // has nothing to restart and is taken and dropped, so no rebuild waits.
  runtime::Go([ctx, reload = queues.reload] {
    while (reload.Recv(ctx)) {
    }
  });

  auto hostsService = hosts::New(ctx, *agentClient, txid, webFunction, queues.reload,
                                 queues.reconnect, queues.updateRequest);
  if (!hostsService.ok()) {
    return runtime::Wrap(hostsService.error(), "failed to create new hosts service");
  }
  std::shared_ptr<hosts::Manager> manager = *hostsService;

  const config::AgentPath& paths = cfg->AgentPath;
  std::shared_ptr<processors::HostDownProcessorIface> hostDown = processors::New(
      paths.Data, paths.Registration, paths.Heartbeat, paths.WebFunction, *agentClient, nullptr);
  runtime::Go([hostDown, ctx, statuses = manager->Disconnected(), txid] {
    hostDown->Handle(ctx, statuses, txid);
  });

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
  running.hostsService = std::move(manager);
  running.hostDown = std::move(hostDown);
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
                         const runtime::CancelFunc& cancel, const std::string& txid) {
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
