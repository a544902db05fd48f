// The vSphere metrics service: short-lived sessions for one collection and
// the queries the monitoring collections make with them.
//
// The service keeps no state, so any number of collections may use it at
// once; each call works on the session its caller owns. Errors are
// returned, never logged: the callers log them with their own context.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "util/host_match.h"
#include "vim/events/filter.h"
#include "vim/perf/query.h"
#include "vim/session.h"
#include "vim/types/datastore.h"
#include "vim/types/host.h"
#include "vmware/host_index.h"
#include "vmware/metrics_perf_map.h"
#include "vmware/metrics_records.h"

namespace vmwp::vmware {

class Metrics {
 public:
  virtual ~Metrics() = default;

  // about.apiVersion ("7.0.3.0") of host.Address, asked with a hand-built
  // RetrieveServiceContent and no login. The HTTP status is not looked at:
  // a fault answer gives an empty version.
  virtual runtime::Result<std::string> APIVersion(const model::Host& host) const = 0;

  // The host's datastores with their summary, in the order of its
  // `datastore` property; none when the host has none (or was read without
  // that property).
  virtual runtime::Result<std::vector<vim::types::Datastore>> CollectDatastores(
      const runtime::Context& ctx, const vim::Session& session,
      const vim::types::HostSystem& host) const = 0;

  // Every event the filter matches, oldest first, read in pages of 100.
  // The collector that reads them is destroyed once read.
  virtual runtime::Result<std::vector<Event>> CollectEvents(
      const runtime::Context& ctx, const vim::Session& session,
      const vim::events::EventFilterSpec& filter) const = 0;

  // One sample of the counters of listPerformanceMetrics() for each host,
  // every instance, in one QueryPerf call. A counter the server does not
  // know fails the call.
  virtual runtime::Result<std::vector<vim::perf::EntityMetric>> EntitiesMetrics(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::types::HostSystem>& hosts) const = 0;

  // The host systems the session sees, with `paths`. Through a vCenter,
  // when `paths` hold "config", only the only one or those whose addresses
  // are host.Address's (util/host_match.h, its name resolved: the ones the
  // callers pick); otherwise every one.
  virtual runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context& ctx, const vim::Session& session, const model::Host& host,
      const std::vector<std::string>& paths) const = 0;

  // What host selection needs of every host system the session sees, so
  // that the configured hosts of one endpoint share one read of it: the
  // management addresses through a vCenter; nothing for a direct host.
  virtual runtime::Result<HostIndex> IndexHostSystems(const runtime::Context& ctx,
                                                      const vim::Session& session) const {
    (void)ctx;
    (void)session;
    return HostIndex{};
  }

  // What HostSystems gives for `host`, with the choice among a vCenter's
  // host systems made from `index` (read by IndexHostSystems on the same
  // session) instead of a read of every host system: `picked` are the
  // systems PickFromIndex chose, in the index's order, and those of them
  // the server still knows come back in that order. `picked` may hold the
  // choices of several hosts, to read them in one call; each host then
  // keeps its own.
  virtual runtime::Result<std::vector<vim::types::HostSystem>> PickedHostSystems(
      const runtime::Context& ctx, const vim::Session& session, const HostIndex& index,
      const model::Host& host, const std::vector<vim::ManagedObjectReference>& picked,
      const std::vector<std::string>& paths) const {
    (void)index;
    (void)picked;
    return HostSystems(ctx, session, host, paths);
  }

  // How many event collectors the server lets one session keep at once
  // (its event manager's maxCollector).
  virtual runtime::Result<int> MaxEventCollectors(const runtime::Context& ctx,
                                                  const vim::Session& session) const {
    (void)ctx;
    (void)session;
    return runtime::Error::New("the server's collector limit is not read here");
  }

  // A session on host.VCenterIP when set, else host.Address. Nothing logs
  // it out: its owner (the endpoint, or the one-off call that made it) logs
  // out where it is done with it, or leaves it to expire.
  virtual runtime::Result<std::shared_ptr<vim::Session>> NewClient(
      const runtime::Context& ctx, const model::Host& host) const = 0;

  virtual std::map<std::string, PerformanceSetter> PerformanceMetricsMap(double version) const = 0;

  // Logs in to credential.Address and maps every host system's name to its
  // management address(es).
  virtual runtime::Result<std::map<std::string, std::string>> ValidateCredential(
      const Credential& credential) const = 0;
};

class metrics final : public Metrics {
 public:
  runtime::Result<std::string> APIVersion(const model::Host& host) const override;
  runtime::Result<std::vector<vim::types::Datastore>> CollectDatastores(
      const runtime::Context& ctx, const vim::Session& session,
      const vim::types::HostSystem& host) const override;
  runtime::Result<std::vector<Event>> CollectEvents(
      const runtime::Context& ctx, const vim::Session& session,
      const vim::events::EventFilterSpec& filter) const override;
  runtime::Result<std::vector<vim::perf::EntityMetric>> EntitiesMetrics(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::types::HostSystem>& hosts) const override;
  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context& ctx, const vim::Session& session, const model::Host& host,
      const std::vector<std::string>& paths) const override;
  runtime::Result<HostIndex> IndexHostSystems(const runtime::Context& ctx,
                                              const vim::Session& session) const override;
  runtime::Result<std::vector<vim::types::HostSystem>> PickedHostSystems(
      const runtime::Context& ctx, const vim::Session& session, const HostIndex& index,
      const model::Host& host, const std::vector<vim::ManagedObjectReference>& picked,
      const std::vector<std::string>& paths) const override;
  runtime::Result<int> MaxEventCollectors(const runtime::Context& ctx,
                                          const vim::Session& session) const override;
  runtime::Result<std::shared_ptr<vim::Session>> NewClient(const runtime::Context& ctx,
                                                           const model::Host& host) const override;
  std::map<std::string, PerformanceSetter> PerformanceMetricsMap(double version) const override;
  runtime::Result<std::map<std::string, std::string>> ValidateCredential(
      const Credential& credential) const override;
};

}  // namespace vmwp::vmware
