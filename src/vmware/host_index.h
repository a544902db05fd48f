// Host selection through a vCenter, read once per endpoint instead of once
// per configured host.
//
// A vCenter's session sees every host it manages; a configured host is the
// host system whose management addresses hold its address (or the only one
// there is). The index keeps what that choice needs of every host system, so
// the hosts of one endpoint in one run share a single read of the network
// configuration, and each then reads its own host systems alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/host_match.h"
#include "vim/moref.h"
#include "vim/types/host.h"

namespace vmwp::vmware {

struct HostIndex {
  struct Entry {
    vim::ManagedObjectReference self;
    // Absent when the host system has no network configuration to tell.
    std::optional<std::vector<std::string>> addresses;
  };
  // False for a direct host (and before the index is read): every host
  // system the session sees is then the configured host's.
  bool vcenter = false;
  std::vector<Entry> systems;  // in the server's view order
};

// The entry of one host system read with "config.network".
HostIndex::Entry IndexEntry(const vim::types::HostSystem& hs);

// The host systems of `index` that are the configured host `match`
// describes: the only one without comparing, else those whose addresses
// `match` holds (util/host_match.h), in the index's order. The collections
// choose among the host systems read with the same match, so a host picked
// here is one they keep.
std::vector<vim::ManagedObjectReference> PickFromIndex(const HostIndex& index,
                                                       const util::AddressMatch& match);

}  // namespace vmwp::vmware
