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

// What the bootstrap made, kept as it is made, for the life of the process:
// also when a later step fails, so that nothing the tasks already use is
// destroyed on the way out of a failed start. Never destroyed: the process
// ends without running destructors (main/process_end.h).
struct Running {
  std::shared_ptr<agent::Client> agentClient;
  std::shared_ptr<webfunction::WebFunctionService> webFunction;
  std::shared_ptr<hosts::Manager> hostsService;
  std::shared_ptr<processors::HostDownProcessorIface> hostDown;
  std::shared_ptr<broadcast::BroadcasterSer> delivery;
  std::shared_ptr<broadcast::LoopSet> loops;
  std::unique_ptr<server::Server> server;
  Queues queues = MakeQueues();
};

std::mutex& StateMu() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}

// Guarded by StateMu(); filled once, by the bootstrap.
Running& State() {
  static Running* r = new Running();
  return *r;
}

runtime::Error Wire(const runtime::Context& ctx, const std::shared_ptr<const config::Config>& cfg,
                    const runtime::CancelFunc& cancel, const runtime::Context& reloadCtx,
                    const std::string& txid) {
  std::lock_guard lock(StateMu());
  Running& running = State();
  const clar::Channels channels = clar::GetChannels();
  const Queues& queues = running.queues;

  running.webFunction = std::make_shared<webfunction::serviceImpl>(
      logger::Get(), webfunction::webfunctionService{"decipher-service-channel", "/handshake",
                                                     "/data", "", "/tmp/"});

  auto agentClient = agent::Instance(channels.pluginToCore);
  if (!agentClient.ok()) return agentClient.error();
  running.agentClient = *agentClient;

  auto hostsService = hosts::New(ctx, running.agentClient, txid, running.webFunction, queues.reload,
                                 queues.reconnect, queues.updateRequest);
  if (!hostsService.ok()) {
    return runtime::Wrap(hostsService.error(), "failed to create new hosts service");
  }
  running.hostsService = *hostsService;
  std::shared_ptr<hosts::Manager> manager = running.hostsService;

  const config::AgentPath& paths = cfg->AgentPath;
  running.hostDown = processors::New(paths.Data, paths.Registration, paths.Heartbeat,
                                     paths.WebFunction, running.agentClient, nullptr);
  // Every rebuild of the managed hosts makes a new status queue: the
  // processor follows each in turn for the life of the plugin.
  runtime::Go([hostDown = running.hostDown, ctx, manager, txid] {
    hostDown->Follow(
        ctx, [manager] { return manager->Disconnected(); }, txid);
  });

  running.delivery = std::make_shared<broadcast::BroadCast>(
      checksum::GetHandler(), running.agentClient, clock::NewClock(), logger::Get());
  // The broadcasters' restart task is the reader of the reload queue the
  // hosts service writes after every rebuild.
  running.loops = broadcast::New(ctx, running.agentClient, running.delivery, manager, reloadCtx,
                                 txid, queues.reload);

  server::Collaborators collaborators;
  collaborators.cfg = cfg;
  collaborators.channel = channels.coreToPlugin;
  collaborators.ops.ctx = ctx;
  collaborators.ops.cancel = cancel;
  collaborators.ops.updateRequest = queues.updateRequest;
  collaborators.ops.log = logger::Get();
  collaborators.ops.served = Served(cfg->PluginPath, manager,
                                    clar::ServiceInitFactoryImpl::GetServiceInit().GetConfigPath(),
                                    logger::Get(), running.loops);
  auto srv = server::Start(collaborators);
  if (!srv.ok()) return runtime::Wrap(srv.error(), "failed to start plugin server");
  running.server = std::move(srv).value();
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

}  // namespace vmwp::app
