// The data center an inventory object belongs to.
//
// Between a cluster (or host, VM, datastore, network) and its data center
// lie any number of folders. Walking up one `parent` per call costs a round
// trip per level; instead the property collector follows `parent` itself, so
// the whole chain of ancestors with their names comes back in one retrieval
// and is walked here.
#pragma once

#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::inventory {

struct Datacenter {
  ManagedObjectReference self;
  std::string name;
};

// The nearest ancestor of `entity` of type Datacenter, with its name. A
// chain that ends without one (an object outside every data center, such as
// the root folder) is an error naming `entity`.
runtime::Result<Datacenter> DatacenterAbove(const runtime::Context& ctx, const Session& session,
                                            const ManagedObjectReference& entity);

}  // namespace vmwp::vim::inventory
