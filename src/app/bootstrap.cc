/*
 * Builds the plugin's services in dependency order: the agent-core client first, then the hosts
 * service, the host-down processor, the delivery service and the broadcaster loops, and the
 * request server last, since it is handed what came before. One set of queues made at the start
 * joins them. Bootstrap runs this wiring and turns thrown faults into returned errors. On success
 * the services are recorded in one process-wide state behind a mutex, from which WaitStopped later
 * takes the server and waits for it.
 */
#include "app/bootstrap.h"

#include <exception>
#include <mutex>

#include "agent/instance.h"
#include "app/served.h"
#include "broadcast/delivery.h"
#include "broadcast/new.h"
#include "checksum/checksum.h"
#include "clar/channels.h"
#include "clar/service_init.h"
#include "clock/clock.h"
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
  // Guards the members below: Wire fills them at the end of the start, and WaitStopped takes the
  // server out.
  std::mutex m;
  std::shared_ptr<agent::Client> agentClient;
  std::shared_ptr<webfunction::WebFunctionService> webFunction;
  std::shared_ptr<hosts::Manager> hostsService;
  std::shared_ptr<processors::HostDownProcessorIface> hostDown;
  std::shared_ptr<broadcast::BroadcasterSer> delivery;
  std::unique_ptr<server::Server> server;
  Queues queues;
};

// Created on first use; the language makes that initialisation thread-safe.
Running& State() {
  static Running r;
  return r;
}

runtime::Error Wire(const runtime::Context& ctx, const std::shared_ptr<const config::Config>& cfg,
                    const runtime::CancelFunc& cancel, const runtime::Context& reloadCtx,
                    const std::string& txid) {
  Running& running = State();
  const clar::Channels channels = clar::GetChannels();
  Queues queues = MakeQueues();

  auto webFunction = std::make_shared<webfunction::serviceImpl>(
      logger::Get(), webfunction::webfunctionService{"decipher-service-channel", "/handshake",
                                                     "/data", "", "/tmp/"});

  // This error is returned as it is, while the hosts and server steps below wrap theirs with the
  // name of the step.
  auto agentClient = agent::Instance(channels.pluginToCore);
  if (!agentClient.ok()) return agentClient.error();

  auto hostsService = hosts::New(ctx, *agentClient, txid, webFunction, queues.reload,
                                 queues.reconnect, queues.updateRequest);
  if (!hostsService.ok()) {
    return runtime::Wrap(hostsService.error(), "failed to create new hosts service");
  }
  std::shared_ptr<hosts::Manager> manager = *hostsService;

  const config::AgentPath& paths = cfg->AgentPath;
  std::shared_ptr<processors::HostDownProcessorIface> hostDown = processors::New(
      paths.Data, paths.Registration, paths.Heartbeat, paths.WebFunction, *agentClient, nullptr);
  // Every rebuild of the managed hosts makes a new status queue: the
  // processor follows each in turn for the life of the plugin.
  runtime::Go([hostDown, ctx, manager, txid] {
    // The lambda asks the manager again at each call; a queue captured once would go stale at the
    // first rebuild.
    hostDown->Follow(
        ctx, [manager] { return manager->Disconnected(); }, txid);
  });

  auto delivery = std::make_shared<broadcast::BroadCast>(checksum::GetHandler(), *agentClient,
                                                         clock::NewClock(), logger::Get());
  // The broadcasters' restart task is the reader of the reload queue the
  // hosts service writes after every rebuild.
  std::shared_ptr<broadcast::LoopSet> loops =
      broadcast::New(ctx, *agentClient, delivery, manager, reloadCtx, txid, queues.reload);

  server::Collaborators collaborators;
  collaborators.cfg = cfg;
  collaborators.channel = channels.coreToPlugin;
  collaborators.ops.ctx = ctx;
  collaborators.ops.cancel = cancel;
  collaborators.ops.updateRequest = queues.updateRequest;
  collaborators.ops.log = logger::Get();
  // The only local handle on the loops is moved away here, so `loops` is empty from this point on.
  collaborators.ops.served = Served(cfg->PluginPath, manager,
                                    clar::ServiceInitFactoryImpl::GetServiceInit().GetConfigPath(),
                                    logger::Get(), std::move(loops));
  auto srv = server::Start(collaborators);
  if (!srv.ok()) return runtime::Wrap(srv.error(), "failed to start plugin server");

  // Nothing is recorded until the server runs: if the start fails earlier, the state holds no
  // server and WaitStopped returns at once.
  std::lock_guard lock(running.m);
  running.agentClient = *agentClient;
  running.webFunction = std::move(webFunction);
  running.hostsService = std::move(manager);
  running.hostDown = std::move(hostDown);
  running.delivery = std::move(delivery);
  running.server = std::move(srv).value();
  running.queues = std::move(queues);
  return {};
}

}  // namespace

// Each call makes a separate set, so services that are to talk to each other must be given queues
// from the same call.
Queues MakeQueues() {
  return Queues{runtime::Chan<bool>(std::size_t{0}), runtime::Chan<bool>(std::size_t{0}),
                runtime::Chan<bool>(std::size_t{0})};
}

runtime::Error Bootstrap(const runtime::Context& ctx, std::shared_ptr<const config::Config> cfg,
                         const runtime::CancelFunc& cancel, const runtime::Context& reloadCtx,
                         const std::string& txid) {
  // Errors that Wire returns pass through unchanged; only thrown ones gain the prefix, so a
  // std::runtime_error("no socket") comes back as "fatal error: no socket".
  try {
    return Wire(ctx, cfg, cancel, reloadCtx, txid);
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
    // Moved out under the lock and waited for outside it, so the mutex is not held during the
    // shutdown. A second call finds a null pointer and returns at once.
    srv = std::move(State().server);
  }
  if (srv) srv->Wait();
}

}  // namespace vmwp::app
