/*
 * Reads a host's datastores in one retrieval and reports their space as partitions of a single
 * storage. CollectDatastoreInfo fetches them and passes them to getStorage, which only computes; a
 * failed retrieval is returned as an error, not as an empty record.
 */
#include "vmware/performance/storage/storage.h"

#include "vmware/collector_state.h"
#include "vmware/inventory/datastores/datastores.h"

namespace vmwp::vmware::performance::storage {

namespace rp = resourceModel::performance;

std::vector<rp::PerformanceStorages> getStorage(
    const json::Time& now, const std::vector<vim::types::Datastore>& datastores) {
  rp::PerformanceStorage st;
  st.CreateTimeUTC = now;
  st.CreatedBy = kCreatedBy;
  st.Type = "performanceStorage";
  for (size_t i = 0; i < datastores.size(); ++i) {
    // Without datastores Partitions stays unset, yet the record still holds its one storage.
    if (!st.Partitions) st.Partitions.emplace();
    rp::PerformanceStoragePartition& p = st.Partitions->emplace_back();
    p.CreateTimeUTC = now;
    p.CreatedBy = kCreatedBy;
    // The index is the position in the list given, not an identity of the datastore.
    p.Index = static_cast<int32_t>(i);
    p.Type = "performanceStoragePartition";
    // A datastore without a summary keeps its partition, with no name or sizes set here.
    if (const auto& summary = datastores[i].summary) {
      p.Name = summary->name;
      p.Metric.TotalSpaceBytes = summary->capacity;
      p.Metric.FreeSpaceBytes = summary->freeSpace;
      // Never negative: capacity 100 with 30 free gives 70 used, while 120 free gives 0.
      p.Metric.UsedSpaceBytes =
          summary->freeSpace < summary->capacity ? summary->capacity - summary->freeSpace : 0;
    }
  }
  rp::PerformanceStorages out;
  out.CreateTimeUTC = now;
  out.CreatedBy = kCreatedBy;
  out.Name = "storage";
  out.Storages.emplace().push_back(std::move(st));
  return {out};
}

namespace {

class datastore final : public DatastoreService {
 public:
  runtime::Result<std::vector<rp::PerformanceStorages>> CollectDatastoreInfo(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::ManagedObjectReference>& refs) const override {
    auto read = inventory::datastores::RetrieveDatastores(ctx, session, refs);
    if (!read.ok()) return read.error();
    return getStorage(json::Time::Now(), *read);
  }
};

}  // namespace

std::shared_ptr<DatastoreService> NewDatastoreService() {
  return std::make_shared<datastore>();
}

}  // namespace vmwp::vmware::performance::storage
