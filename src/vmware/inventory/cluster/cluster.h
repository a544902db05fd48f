// The cluster a host belongs to, with its HA, DRS and DPM settings, its data
// center and its member hosts' states.
#pragma once

#include <memory>

#include "resourceModel/virtualization/inventory/inventory.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/inventory/cluster_types.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware::inventory::cluster {

// The cluster as far as it was read, and the error that stopped the reading.
struct ClusterResult {
  resourceModel::virtualization::inventory::Cluster cluster;
  runtime::Error error;
};

class ClustersDataService {
 public:
  virtual ~ClustersDataService() = default;
  // A host outside any cluster gives an empty record and an error. A data
  // center that cannot be found above the cluster leaves its name empty and
  // is reported as the error, with everything else the cluster had.
  virtual ClusterResult CollectClusterInfo(const runtime::Context& ctx, const vim::Session& session,
                                           const vim::types::HostSystem& host) const = 0;
};

std::shared_ptr<ClustersDataService> NewClustersDataService();

// The cluster's own settings and counters into the record (name, HA, DRS,
// DPM, EVC mode, vMotions).
void FillCluster(const vim::inventory::ClusterComputeResource& in,
                 resourceModel::virtualization::inventory::Cluster& out);

}  // namespace vmwp::vmware::inventory::cluster
