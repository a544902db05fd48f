/*
 * Reads networks and distributed port groups in bulk. Networks is all or nothing, so one failing
 * object fails the call, while DistributedPortgroups filters its input by type and reports
 * failures one by one.
 */
#include "vim/inventory/networks.h"

#include "vim/inventory/retrieve.h"

namespace vmwp::vim::inventory {

namespace {

constexpr char kPortgroupType[] = "DistributedVirtualPortgroup";

}  // namespace

runtime::Result<std::vector<Network>> Networks(const runtime::Context& ctx, const Session& session,
                                               const std::vector<ManagedObjectReference>& refs) {
  // Every kind of network derives from Network, so one property spec of that
  // type serves them all.
  return RetrieveObjects<Network>(ctx, session, refs, "Network", {"summary", "host", "name"});
}

runtime::Result<Partial<DistributedVirtualPortgroup>> DistributedPortgroups(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs) {
  // Filtering keeps the caller's order. If nothing is left, the retrieval returns an empty Partial
  // without a call to the server.
  std::vector<ManagedObjectReference> portgroups;
  for (const ManagedObjectReference& ref : refs) {
    if (ref.type == kPortgroupType) portgroups.push_back(ref);
  }
  return RetrieveObjectsEach<DistributedVirtualPortgroup>(
      ctx, session, portgroups, kPortgroupType,
      {"summary", "host", "name", "config", "key", "tag"});
}

}  // namespace vmwp::vim::inventory
