#include "vmware/host_index.h"

#include "util/host_values.h"

namespace vmwp::vmware {

HostIndex::Entry IndexEntry(const vim::types::HostSystem& hs) {
  HostIndex::Entry e;
  e.self = hs.self;
  if (hs.config && hs.config->network) e.addresses = util::GetHostIPs(hs.config->network);
  return e;
}

std::vector<vim::ManagedObjectReference> PickFromIndex(const HostIndex& index,
                                                       const util::AddressMatch& match) {
  std::vector<vim::ManagedObjectReference> picked;
  for (const HostIndex::Entry& e : index.systems) {
    const bool holds = e.addresses && match.Holds(*e.addresses);
    if (index.systems.size() == 1 || holds) picked.push_back(e.self);
  }
  return picked;
}

}  // namespace vmwp::vmware
