// The current host list: the host list last fetched from the web function,
// one per process. It is replaced whole and read as a snapshot, so a reader
// keeps a consistent list for as long as it needs it, however often the list
// is replaced meanwhile.
#pragma once

#include <memory>
#include <vector>

#include "model/host.h"

namespace vmwp::hosts {

using HostList = std::vector<model::Host>;

// The list as it is now; an empty list before the first fetch. Never null.
std::shared_ptr<const HostList> CurrentHosts();
void SetCurrentHosts(HostList hosts);

}  // namespace vmwp::hosts
