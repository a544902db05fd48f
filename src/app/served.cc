#include "app/served.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/reload.h"
#include "app/status.h"
#include "config/perf_cfg_service.h"
#include "hosts/metrics.h"
#include "json/record.h"
#include "model/payload.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"
#include "resourceModel/vmware/server.h"
#include "utils/transaction_id.h"
#include "vmware/asset/asset.h"
#include "vmware/genericPerformance/generic_performance.h"
#include "vmware/inventory/inventory.h"
#include "vmware/metrics.h"
#include "vmware/performance/performance.h"
#include "vmware/relations/relations.h"
#include "vmware/systemstate/systemstate.h"

namespace vmwp::app {
namespace {

using ClassicOp = runtime::Result<model::Metrics> (hosts::Metrics::*)(const std::string&);
using CollectorOp =
    std::vector<model::NonVirtualizationData> (hosts::Metrics::*)(const std::string&);

// The payloads the broadcasters would send, as one array; a record that
// does not encode is left out, as the delivery service leaves it out.
std::string Encoded(const std::vector<model::Payload>& payloads) {
  std::vector<std::string> parts;
  for (const model::Payload& p : payloads) {
    if (p.error.ok()) parts.push_back(p.json);
  }
  return server::JsonArray(parts);
}

server::DataQuery Classic(std::shared_ptr<hosts::Metrics> facade, ClassicOp op) {
  return [facade = std::move(facade), op](const std::string& tx) -> runtime::Result<std::string> {
    auto metrics = ((*facade).*op)(tx);
    if (!metrics.ok()) return metrics.error();
    std::vector<model::Payload> payloads;
    for (const auto& record : metrics->Data) {
      if (record) payloads.push_back(model::Payload::Of(*record));
    }
    return Encoded(payloads);
  };
}

std::string EncodedCollected(const std::vector<model::NonVirtualizationData>& records) {
  std::vector<model::Payload> payloads;
  for (const auto& r : records) payloads.push_back(r.Data);
  return Encoded(payloads);
}

// A collector holds the host it is working on, and requests may come in
// side by side: each request gets a collector of its own.
using NewCollector = std::function<std::shared_ptr<vmware::NonVirtualizationMetrics>()>;

server::DataQuery Collected(NewCollector newCollector, CollectorOp op,
                            std::shared_ptr<vmware::Endpoints> endpoints) {
  return [newCollector = std::move(newCollector), op,
          endpoints](const std::string& tx) -> runtime::Result<std::string> {
    const std::shared_ptr<hosts::Metrics> facade =
        hosts::NewHostsMetrics(newCollector(), runtime::Context::Background(), endpoints);
    return EncodedCollected(((*facade).*op)(tx));
  };
}

}  // namespace

server::ServedOperations Served(const config::PluginPath& paths,
                                std::shared_ptr<hosts::Manager> manager, std::string configPath,
                                std::shared_ptr<logger::Log> log,
                                std::shared_ptr<broadcast::LoopSet> loops) {
  server::ServedOperations ops;
  // The requests use the endpoints' sessions, as the kinds do.
  const std::shared_ptr<vmware::Endpoints> endpoints = manager ? manager->Endpoints() : nullptr;
  const std::shared_ptr<hosts::Metrics> classic =
      hosts::NewHostsMetrics(nullptr, runtime::Context::Background(), endpoints);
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
  data[paths.Hosts] = [manager](const std::string& tx) -> runtime::Result<std::string> {
    auto servers = manager->GetHostsInformation(tx);
    if (!servers.ok()) return servers.error();
    return json::Marshal(*servers);
  };
  data[paths.Performance] = Classic(classic, &hosts::Metrics::Performance);
  data[paths.HostServices] = Classic(classic, &hosts::Metrics::HostServices);
  data[paths.Events] = Classic(classic, &hosts::Metrics::Events);
  data[paths.Datastores] = Classic(classic, &hosts::Metrics::Datastores);
  data[paths.Sensors] = Classic(classic, &hosts::Metrics::Sensors);
  data[paths.Asset] =
      Collected([log] { return vmware::asset::NewAsset(log); }, &hosts::Metrics::Asset, endpoints);
  data[paths.Systemstate] = Collected([] { return vmware::systemstate::NewSystemstate(); },
                                      &hosts::Metrics::Systemstate, endpoints);
  data[paths.HostsInventory] = Collected([log] { return vmware::inventory::NewHostInventory(log); },
                                         &hosts::Metrics::HostInventory, endpoints);
  data[paths.Relations] = Collected([log] { return vmware::relations::NewRelations(log); },
                                    &hosts::Metrics::Relations, endpoints);
  data[paths.HostsPerformance] =
      Collected([log] { return vmware::performance::NewHostsPerformance(log); },
                &hosts::Metrics::HostsPerformance, endpoints);
  data[paths.GenericPerf] = [log, perf = config::NewPerfCfgService(),
                             endpoints](const std::string& tx) -> runtime::Result<std::string> {
    auto cfg = perf->GetPerformanceCounterConfig();
    if (!cfg.ok())
      return runtime::Wrap(cfg.error(), "failed to load/read performance counter config");
    const std::shared_ptr<hosts::Metrics> facade =
        hosts::NewHostsMetrics(vmware::genericPerformance::NewHostsGenericPerformance(log),
                               runtime::Context::Background(), endpoints);
    return EncodedCollected(facade->HostsGenericPerformance(tx, *cfg));
  };
  data.erase("");
  return ops;
}

}  // namespace vmwp::app
