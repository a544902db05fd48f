/*
 * Reads the summary and info of datastores and turns them into inventory records. There are two
 * ways to read: RetrieveDatastores returns the raw objects or a single error, while the service
 * converts them and reports failures per datastore. Both answer an empty reference list without a
 * call to the server.
 */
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

// Each section is optional: without a summary the name, sizes and type keep their defaults, and
// without VMFS details there is no GUID and no LUN.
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
    // A volume that spans two disk partitions gives two LUNs, each with its disk name and
    // partition number.
    for (const auto& extent : ds.info->vmfs->extent) {
      out.LUNs.push_back({extent.diskName, extent.partition});
    }
  }
  return out;
}

namespace {

class datastore final : public DatastoreService {
 public:
  runtime::Result<Collected> CollectDatastoreInfo(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::ManagedObjectReference>& refs) const override {
    Collected out;
    if (refs.empty()) return out;
    auto read = vim::inventory::RetrieveObjectsEach<vim::types::Datastore>(
        ctx, session, refs, "Datastore", {"summary", "info"});
    if (!read.ok()) return read.error();
    out.list.reserve(read->objects.size());
    for (const auto& ds : read->objects) out.list.push_back(ConvertDatastore(ds));
    // Entry i of refs belongs to entry i of list. The loop above therefore converts every object
    // and skips none, as callers pair the two by position.
    out.refs = std::move(read->read);
    out.failed = std::move(read->failed);
    return out;
  }
};

}  // namespace

std::shared_ptr<DatastoreService> NewDatastoreService() {
  return std::make_shared<datastore>();
}

}  // namespace vmwp::vmware::inventory::datastores
