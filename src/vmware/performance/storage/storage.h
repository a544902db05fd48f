// A host's datastores as performance storage partitions: capacity, free
// and used space.
#pragma once

#include <memory>
#include <vector>

#include "json/time.h"
#include "resourceModel/performance/performance.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"
#include "vim/types/datastore.h"

namespace vmwp::vmware::performance::storage {

class DatastoreService {
 public:
  virtual ~DatastoreService() = default;
  // The datastores in one retrieval, as one storages record.
  virtual runtime::Result<std::vector<resourceModel::performance::PerformanceStorages>>
  CollectDatastoreInfo(const runtime::Context& ctx, const vim::Session& session,
                       const std::vector<vim::ManagedObjectReference>& refs) const = 0;
};

std::shared_ptr<DatastoreService> NewDatastoreService();

// One storages record holding one storage with a partition per datastore.
std::vector<resourceModel::performance::PerformanceStorages> getStorage(
    const json::Time& now, const std::vector<vim::types::Datastore>& datastores);

}  // namespace vmwp::vmware::performance::storage
