/*
 * Wires the hosts service to the process-wide configuration, logger and endpoint registry, then
 * starts it and hands it out as a Manager. The caller blocks until start-up ends, and a failed
 * start returns its error instead of a service.
 */
#include "hosts/new.h"

#include <utility>

#include "config/holder.h"
#include "hosts/host_board.h"
#include "hosts/process_endpoints.h"
#include "hosts/service.h"
#include "logger/registry.h"

namespace vmwp::hosts {

namespace {

runtime::Result<std::shared_ptr<Manager>> newService(
    const runtime::Context& ctx, std::shared_ptr<agent::Client> agentClient,
    std::string_view transactionID, std::shared_ptr<webfunction::WebFunctionService> webfunctionSer,
    runtime::Chan<bool> reload, runtime::Chan<bool> reconnect, runtime::Chan<bool> event) {
  std::shared_ptr<const config::Config> cfg = config::Holder().Get();
  // An empty holder gives a default configuration, so the dereferences of cfg below hold.
  if (cfg == nullptr) cfg = std::make_shared<const config::Config>();
  std::shared_ptr<logger::Log> log = logger::Get();

  Collaborators c;
  c.cfg = cfg;
  c.log = log;
  c.agentClient = std::move(agentClient);
  c.webfunctionSer = std::move(webfunctionSer);
  c.endpoints = ProcessEndpoints();
  // Gets the same registry as c.endpoints, so the endpoints the service closes are those its
  // clients work on.
  c.newClientService = std::make_shared<vmware::Newclient>(c.endpoints);
  c.registerFactory = registration::NewRegisterationFactory(
      registration::NewRegistrationService(log), log,
      [](const std::string& uuid, int status, const runtime::Error& err) {
        HostBoard::Process().Registered(uuid, status, err ? err.Text() : "");
      });
  c.deregisterService = registration::NewDeRegisterService(cfg->AgentPath.Heartbeat, log);
  c.clock = RealClock();

  // A shared owner must exist before Start runs, because the tasks it launches capture
  // shared_from_this().
  std::shared_ptr<service> s =
      service::Make(ctx, std::move(reload), std::move(reconnect), std::move(event), std::move(c));
  if (runtime::Error err = s->Start(transactionID)) return err;
  return std::shared_ptr<Manager>(std::move(s));
}

}  // namespace

NewFunc New = newService;

}  // namespace vmwp::hosts
