#include "vmware/inventory/datastores/datastores.h"

#include "vim/inventory/retrieve.h"

namespace vmwp::vmware::inventory::datastores {

namespace ri = resourceModel::virtualization::inventory;

runtime::Result<std::vector<vim::types::Datastore>> RetrieveDatastores(
    const runtime::Context& ctx, const vim::Session& session,
    const std::vector<vim::ManagedObjectReference>& refs) {
  if (refs.empty()) return std::vector<vim::types::Datastore>{};
  return vim::inventory::RetrieveObjects<vim::types::Datastore>(ctx, session, refs, "Datastore",
                                                                {"summary", "info"});
}

ri::Datastore ConvertDatastore(const vim::types::Datastore& ds) {
  ri::Datastore out;
  if (ds.summary) {
    out.Name = ds.summary->name;
    out.CapacityInBytes = static_cast<uint64_t>(ds.summary->capacity);
    out.UncommittedBytes = static_cast<uint64_t>(ds.summary->uncommitted);
    out.Type = ds.summary->type;
    out.MultipleHostAccess = ds.summary->multipleHostAccess.value_or(false);
  }
  if (ds.info && ds.info->vmfs) {
    out.GUID = ds.info->vmfs->uuid;
    for (const auto& extent : ds.info->vmfs->extent) {
      out.LUNs.push_back({extent.diskName, extent.partition});
    }
  }
  return out;
}

namespace {

class datastore final : public DatastoreService {
 public:
  runtime::Result<std::vector<ri::Datastore>> CollectDatastoreInfo(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::ManagedObjectReference>& refs) const override {
    auto read = RetrieveDatastores(ctx, session, refs);
    if (!read.ok()) return read.error();
    std::vector<ri::Datastore> out;
    out.reserve(read->size());
    for (const auto& ds : *read) out.push_back(ConvertDatastore(ds));
    return out;
  }
};

}  // namespace

std::shared_ptr<DatastoreService> NewDatastoreService() {
  return std::make_shared<datastore>();
}

}  // namespace vmwp::vmware::inventory::datastores
