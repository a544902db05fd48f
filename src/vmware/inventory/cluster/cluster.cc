#include "vmware/inventory/cluster/cluster.h"

#include "runtime/strings.h"
#include "vim/inventory/cluster.h"
#include "vim/inventory/datacenter.h"
#include "vim/inventory/hosts.h"
#include "vmware/collector_state.h"

namespace vmwp::vmware::inventory::cluster {

namespace ri = resourceModel::virtualization::inventory;

// Expects a fresh record: settings whose source section is absent are not touched, so a reused
// record would keep the values of an earlier cluster.
void FillCluster(const vim::inventory::ClusterComputeResource& in, ri::Cluster& out) {
  out.Name = in.name.value_or("");
  if (in.configuration && in.configuration->dasConfig) {
    const auto& das = *in.configuration->dasConfig;
    out.HAEnabled = das.enabled;
    out.HostMonitoring = das.hostMonitoring;
    out.VMMonitoring = das.vmMonitoring;
    out.FailOverLevel = das.failoverLevel;
  }
  if (in.summary) {
    out.EVCMode = std::string(runtime::TrimSpace(in.summary->currentEVCModeKey));
    out.TotalVmotions = in.summary->numVmotions;
  }
  // Covers both a missing summary and a mode key that is empty or only white space.
  if (out.EVCMode.empty()) out.EVCMode = "Disabled";
  if (in.configurationEx) {
    if (in.configurationEx->dpmConfigInfo) {
      out.DPMEnabled = in.configurationEx->dpmConfigInfo->enabled;
    }
    if (in.configurationEx->drsConfig) {
      out.DRSEnabled = in.configurationEx->drsConfig->enabled;
      out.DRSBehaviour = in.configurationEx->drsConfig->defaultVmBehavior;
      out.VMotionRate = in.configurationEx->drsConfig->vmotionRate;
    }
  }
}

namespace {

class clusterData final : public ClustersDataService {
 public:
  ClusterResult CollectClusterInfo(const runtime::Context& ctx, const vim::Session& session,
                                   const vim::types::HostSystem& host) const override {
    ClusterResult out;
    // A standalone host has no cluster: nothing to fill, nothing wrong.
    auto parent = vim::inventory::HostParent(ctx, session, host.self);
    if (!parent.ok()) {
      out.error = parent.error();
      return out;
    }
    if (parent->type != vim::inventory::kClusterType) return out;
    auto cluster = vim::inventory::Cluster(ctx, session, *parent);
    if (!cluster.ok()) {
      out.error = cluster.error();
      return out;
    }
    FillCluster(*cluster, out.cluster);
    // The data center is looked for from the cluster itself: the property
    // collector follows the parents in one call. A chain that ends without
    // one (a folder without a parent) leaves the name empty.
    auto dc = vim::inventory::DatacenterAbove(ctx, session, cluster->self);
    if (!dc.ok()) {
      out.error = dc.error();
      return out;
    }
    out.cluster.DataCenterName = dc->name;
    if (cluster->host && !cluster->host->empty()) {
      auto members = vim::inventory::HostStates(ctx, session, *cluster->host);
      if (!members.ok()) {
        out.error = members.error();
        return out;
      }
      for (const auto& m : *members) {
        out.cluster.Nodes.push_back({m.name.value_or(""), m.runtimeConnectionState.value_or("")});
      }
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<ClustersDataService> NewClustersDataService() {
  return std::make_shared<clusterData>();
}

}  // namespace vmwp::vmware::inventory::cluster
