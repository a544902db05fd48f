/*
 * Reads single facts about hosts through the typed retrieval templates: the parent of one host, or
 * the name and connection state of several. Both pass errors from the retrieval on to the caller.
 */
#include "vim/inventory/hosts.h"

#include "vim/inventory/retrieve.h"

namespace vmwp::vim::inventory {

runtime::Result<ManagedObjectReference> HostParent(const runtime::Context& ctx,
                                                   const Session& session,
                                                   const ManagedObjectReference& host) {
  auto typed = RetrieveObject<types::HostSystem>(ctx, session, host, {"parent"});
  if (!typed.ok()) return typed.error();
  // Covers a property that never arrived as well as one that arrived as an empty reference, so
  // callers can use the result's type unchecked.
  if (!typed->parent || typed->parent->empty()) {
    return runtime::Error::New(ToString(host) + " has no parent");
  }
  return *typed->parent;
}

runtime::Result<std::vector<types::HostSystem>> HostStates(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& hosts) {
  return RetrieveObjects<types::HostSystem>(ctx, session, hosts, "HostSystem",
                                            {"name", "runtime.connectionState"});
}

}  // namespace vmwp::vim::inventory
