// Reading clusters: the one a host belongs to, or several at once.
#pragma once

#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/inventory/cluster_types.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::inventory {

// The type of a cluster's managed object; a standalone host's parent is a
// plain ComputeResource instead.
inline constexpr char kClusterType[] = "ClusterComputeResource";

// parent, name, summary, configuration, configurationEx and host.
const std::vector<std::string>& ClusterPaths();

// The cluster `ref` with ClusterPaths(). A reference to anything but a
// ClusterComputeResource is an error.
runtime::Result<ClusterComputeResource> Cluster(const runtime::Context& ctx, const Session& session,
                                                const ManagedObjectReference& ref);

// The clusters `refs` with ClusterPaths(), in one retrieval and in order.
runtime::Result<std::vector<ClusterComputeResource>> Clusters(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs);

// The cluster that holds `host`. A host outside any cluster (its parent a
// plain ComputeResource, as for a standalone host) is an error.
runtime::Result<ClusterComputeResource> ClusterOfHost(const runtime::Context& ctx,
                                                      const Session& session,
                                                      const ManagedObjectReference& host);

}  // namespace vmwp::vim::inventory
