// Datastores as inventory records: capacity, type and, for VMFS volumes,
// the volume's UUID and its extents as LUNs.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "resourceModel/virtualization/inventory/guest.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"
#include "vim/types/datastore.h"

namespace vmwp::vmware::inventory::datastores {

// The datastores read, and those that could not be.
struct Collected {
  std::vector<resourceModel::virtualization::inventory::Datastore> list;  // in reference order
  std::vector<vim::ManagedObjectReference> refs;  // the reference of each entry of `list`
  std::vector<std::pair<vim::ManagedObjectReference, runtime::Error>> failed;
};

class DatastoreService {
 public:
  virtual ~DatastoreService() = default;
  // The datastores `refs` in one retrieval, in order; no call for none. A
  // datastore that cannot be read is left out and listed in `failed`
  // (vim::inventory::RetrieveObjectsEach); an expired session fails all.
  virtual runtime::Result<Collected> CollectDatastoreInfo(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::ManagedObjectReference>& refs) const = 0;
};

std::shared_ptr<DatastoreService> NewDatastoreService();

// "summary" and "info" of `refs` in one retrieval, in order.
runtime::Result<std::vector<vim::types::Datastore>> RetrieveDatastores(
    const runtime::Context& ctx, const vim::Session& session,
    const std::vector<vim::ManagedObjectReference>& refs);

resourceModel::virtualization::inventory::Datastore ConvertDatastore(
    const vim::types::Datastore& ds);

}  // namespace vmwp::vmware::inventory::datastores
