// Container and list views of the view manager. A view lives on the server
// until DestroyView or the end of the session; callers destroy what they
// create.
#pragma once

#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim {

// A view of the objects of the given types inside `container` (and below it
// when `recursive`). No types means every managed entity.
runtime::Result<ManagedObjectReference> CreateContainerView(const runtime::Context& ctx,
                                                            const Session& session,
                                                            const ManagedObjectReference& container,
                                                            const std::vector<std::string>& types,
                                                            bool recursive);

// A view of exactly these objects.
runtime::Result<ManagedObjectReference> CreateListView(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs);

runtime::Error DestroyView(const runtime::Context& ctx, const Session& session,
                           const ManagedObjectReference& view);

}  // namespace vmwp::vim
