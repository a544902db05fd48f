// What the inventory reads of hosts besides their own record: where a host
// sits, and the connection state of a cluster's members.
#pragma once

#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vim::inventory {

// The host's `parent`: its ComputeResource, or ClusterComputeResource when
// the host is in a cluster. A host without a parent is an error.
runtime::Result<ManagedObjectReference> HostParent(const runtime::Context& ctx,
                                                   const Session& session,
                                                   const ManagedObjectReference& host);

// `name` and `runtime.connectionState` of every host, in one retrieval and
// in the order of `hosts`.
runtime::Result<std::vector<types::HostSystem>> HostStates(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& hosts);

}  // namespace vmwp::vim::inventory
