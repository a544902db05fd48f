/*
 * Collects the datastores of one host, with one record for each host system that SelectRuleA
 * picks. If the datastores of one system cannot be read, the whole host fails and records already
 * built are dropped.
 */
#include "hosts/metrics_facade.h"

namespace vmwp::hosts {

namespace {

// Whole units of 1,048,576 bytes, remainder dropped: 1,572,864 gives 1.
int64_t BtoMB(int64_t bytes) {
  return bytes / (1 << 20);
}

}  // namespace

runtime::Result<HostRecords> metrics::datastoresByHost(EndpointRun& run,
                                                       const model::Host& h) const {
  runtime::Result<Frame> f = openFrame(run, h, {"config", "datastore"});
  if (!f.ok()) return f.error();
  HostRecords out;
  for (const vim::types::HostSystem* hs : SelectRuleA(f->systems, f->addresses)) {
    auto rec = baseRecord(*f, *hs, h, "VMWareDatastore");
    runtime::Result<std::vector<vim::types::Datastore>> stores =
        vm_->CollectDatastores(stop_, *f->session, *hs);
    if (!stores.ok()) return stores.error();
    for (const vim::types::Datastore& ds : *stores) {
      monitoring::DataStore d;
      // Without a summary the datastore still gets an entry, with its fields left at their
      // defaults.
      if (ds.summary) {
        d.Name = ds.summary->name;
        d.CapacityMB = BtoMB(ds.summary->capacity);
        d.FreeSpaceMB = BtoMB(ds.summary->freeSpace);
        d.Type = ds.summary->type;
        d.MaintenanceMode = ds.summary->maintenanceMode;
      }
      rec->DataStores.push_back(std::move(d));
    }
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vmwp::hosts
