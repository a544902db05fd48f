#include "vim/inventory/cluster.h"

#include "vim/inventory/hosts.h"
#include "vim/inventory/retrieve.h"

namespace vmwp::vim::inventory {

namespace {

runtime::Error NotACluster(const ManagedObjectReference& ref) {
  return runtime::Error::New(ToString(ref) + " is not a cluster");
}

}  // namespace

const std::vector<std::string>& ClusterPaths() {
  // Built on the first call and shared from then on. A path added here also needs a branch in
  // SetProperty for ClusterComputeResource.
  static const std::vector<std::string> paths = {
      "parent", "name", "summary", "configuration", "configurationEx", "host"};
  return paths;
}

runtime::Result<ClusterComputeResource> Cluster(const runtime::Context& ctx, const Session& session,
                                                const ManagedObjectReference& ref) {
  // Asking a plain ComputeResource for cluster properties draws an
  // InvalidProperty fault from real servers but a quiet missingSet from the
  // simulator; the type decides before anything is sent.
  if (ref.type != kClusterType) return NotACluster(ref);
  return RetrieveObject<ClusterComputeResource>(ctx, session, ref, ClusterPaths());
}

runtime::Result<std::vector<ClusterComputeResource>> Clusters(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs) {
  // One wrong reference fails the whole call before anything is sent.
  for (const ManagedObjectReference& ref : refs) {
    if (ref.type != kClusterType) return NotACluster(ref);
  }
  return RetrieveObjects<ClusterComputeResource>(ctx, session, refs, kClusterType, ClusterPaths());
}

runtime::Result<ClusterComputeResource> ClusterOfHost(const runtime::Context& ctx,
                                                      const Session& session,
                                                      const ManagedObjectReference& host) {
  auto parent = HostParent(ctx, session, host);
  if (!parent.ok()) return parent.error();
  // Cluster would refuse this parent too, but its message would not name the host.
  if (parent->type != kClusterType) {
    return runtime::Error::New(ToString(host) + " is not in a cluster: its parent is " +
                               ToString(*parent));
  }
  return Cluster(ctx, session, *parent);
}

}  // namespace vmwp::vim::inventory
