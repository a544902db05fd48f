/*
 * Builds one record for each picked system of a host and fills it with that system's datastores,
 * sizes in MB.
 */
#include "hosts/kinds.h"

namespace vmwp::hosts {

namespace {

// Whole division drops the remainder: 1572864 bytes give 1.
int64_t BtoMB(int64_t bytes) {
  return bytes / (1 << 20);
}

}  // namespace

runtime::Result<HostRecords> datastoresByHost(const MonitoringHost& c) {
  HostRecords out;
  for (const vim::types::HostSystem* hs : c.picked) {
    auto rec = c.BaseRecord(*hs);
    runtime::Result<std::vector<vim::types::Datastore>> stores =
        c.vm.CollectDatastores(c.stop, *c.frame.session, *hs);
    // One failed read gives up the records already built too.
    if (!stores.ok()) return stores.error();
    for (const vim::types::Datastore& ds : *stores) {
      monitoring::DataStore d;
      // Without a summary the entry is still added, with its defaults.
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
