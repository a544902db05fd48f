#include "app/served.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/reload.h"
#include "app/status.h"
#include "config/perf_cfg_service.h"
#include "hosts/collection_engine.h"
#include "hosts/current_hosts.h"
#include "hosts/kinds.h"
#include "hosts/metrics.h"
#include "json/record.h"
#include "model/payload.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"
#include "resourceModel/vmware/server.h"
#include "runtime/signals.h"
#include "utils/transaction_id.h"
#include "vmware/metrics.h"

namespace vmwp::app {
namespace {

// The payloads the broadcasters would send, as one array; a record that
// does not encode is left out, as the delivery service leaves it out.
std::string Encoded(const std::vector<model::Payload>& payloads) {
  std::vector<std::string> parts;
  for (const model::Payload& p : payloads) {
    if (p.error.ok()) parts.push_back(p.json);
  }
  return server::JsonArray(parts);
}

server::DataQuery Monitoring(std::shared_ptr<hosts::Metrics> facade,
                             const hosts::KindDescriptor& kind) {
  return
      [facade = std::move(facade), &kind](const std::string& tx) -> runtime::Result<std::string> {
        auto got = facade->CollectAll(kind, tx, {});
        if (!got.ok()) return got.error();
        std::vector<model::Payload> payloads;
        for (const auto& record : got->monitoring) {
          if (record) payloads.push_back(model::Payload::Of(*record));
        }
        return Encoded(payloads);
      };
}

// A collector holds the host it is working on, and requests may come in
// side by side: each request gets a collector of its own. A kind that reads
// the counter configuration reads it on every request.
server::DataQuery Collected(const hosts::KindDescriptor& kind, std::shared_ptr<logger::Log> log,
                            std::shared_ptr<model::PerfCfgService> perf,
                            std::shared_ptr<hosts::CollectionEngine> engine,
                            std::shared_ptr<vmware::Endpoints> endpoints) {
  return [&kind, log = std::move(log), perf = std::move(perf), engine = std::move(engine),
          endpoints = std::move(endpoints)](const std::string& tx) -> runtime::Result<std::string> {
    model::PerformanceCounterConfig counters;
    if (kind.readsCounterConfig) {
      auto cfg = perf->GetPerformanceCounterConfig();
      if (!cfg.ok())
        return runtime::Wrap(cfg.error(), "failed to load/read performance counter config");
      counters = std::move(cfg).value();
    }
    const std::shared_ptr<hosts::Metrics> facade = hosts::NewHostsMetrics(
        kind.newCollector(log), runtime::ProcessContext(), endpoints, engine, hosts::CurrentHosts);
    auto got = facade->CollectAll(kind, tx, counters);
    std::vector<model::Payload> payloads;
    if (got.ok()) {
      for (const auto& r : got->collected) payloads.push_back(r.Data);
    }
    return Encoded(payloads);
  };
}

}  // namespace

server::ServedOperations Served(const config::PluginPath& paths,
                                std::shared_ptr<hosts::Manager> manager, std::string configPath,
                                std::shared_ptr<logger::Log> log,
                                std::shared_ptr<broadcast::LoopSet> loops) {
  server::ServedOperations ops;
  // The requests use the endpoints' sessions, as the kinds do. The routes'
  // facades share one engine of their own (the hosts' API versions,
  // mostly); they take the hosts service's current host list. What a
  // request starts ends with the process, not with the request.
  const std::shared_ptr<vmware::Endpoints> endpoints = manager ? manager->Endpoints() : nullptr;
  const auto engine = std::make_shared<hosts::CollectionEngine>(hosts::CollectionPolicy{},
                                                                runtime::ProcessContext(), log);
  const std::shared_ptr<hosts::Metrics> classic = hosts::NewHostsMetrics(
      nullptr, runtime::ProcessContext(), endpoints, engine, hosts::CurrentHosts);
  ops.powerAction = [classic](const std::string& tx,
                              const resourceModel::virtualization::ManageActions& request) {
    return classic->HandlePowerAction(tx, request);
  };

  const auto vm = std::make_shared<vmware::metrics>();
  ops.validateConnection = [vm](const model::Host& host) -> runtime::Result<std::string> {
    vmware::Credential c;
    c.Address = host.Address;
    c.Username = host.Username;
    c.Password = host.Password;
    auto names = vm->ValidateCredential(c);
    if (!names.ok()) return names.error();
    return vm->APIVersion(host);
  };

  ops.reloadConfig = [reloader = std::make_shared<Reloader>(std::move(configPath), std::move(loops),
                                                            manager, log)] {
    return reloader->Reload(utils::GetTransactionID());
  };

  auto& data = ops.data;
  data[paths.Status] = [](const std::string&) { return CurrentStatus(); };
  const std::shared_ptr<model::PerfCfgService> perf = config::NewPerfCfgService();
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
    if (kind->pluginPath == nullptr) continue;
    const std::string& path = paths.*(kind->pluginPath);
    switch (kind->family) {
      case hosts::KindFamily::kMonitoring:
        data[path] = Monitoring(classic, *kind);
        break;
      case hosts::KindFamily::kCollected:
        data[path] = Collected(*kind, log, perf, engine, endpoints);
        break;
      case hosts::KindFamily::kHostsInfo:
        data[path] = [manager](const std::string& tx) -> runtime::Result<std::string> {
          auto servers = manager->GetHostsInformation(tx);
          if (!servers.ok()) return servers.error();
          return json::Marshal(*servers);
        };
        break;
      case hosts::KindFamily::kVCenterInfo:
        break;
    }
  }
  data.erase("");
  return ops;
}

}  // namespace vmwp::app
