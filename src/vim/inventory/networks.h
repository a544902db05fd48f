// Reading a host's networks and its distributed port groups, each list in
// one retrieval and in the order of the references given.
#pragma once

#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/inventory/network_types.h"
#include "vim/inventory/retrieve.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::inventory {

// `summary`, `host` and `name` of networks of any kind (a host's `network`
// property mixes standard port groups, distributed port groups and opaque
// networks).
runtime::Result<std::vector<Network>> Networks(const runtime::Context& ctx, const Session& session,
                                               const std::vector<ManagedObjectReference>& refs);

// `summary`, `host`, `name`, `config`, `key` and `tag` of the distributed
// port groups among `refs`; references of other types are passed over. A
// port group that cannot be read is listed as failed, the others are read.
runtime::Result<Partial<DistributedVirtualPortgroup>> DistributedPortgroups(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs);

}  // namespace vmwp::vim::inventory
