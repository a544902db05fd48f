// The endpoints of this process: one registry, so that the hosts service,
// the kinds and the status route meet the same endpoint, with its one set
// of sessions and its one health, for every host of a vCenter and
// credentials. The hosts service opens and closes its endpoints; everyone
// else is handed it.
#pragma once

#include <memory>

#include "vmware/endpoint.h"

namespace vmwp::hosts {

// Made on first use with the real sessions and the process logger, and
// never destroyed: tasks may still hold it while static destructors run.
std::shared_ptr<vmware::Endpoints> ProcessEndpoints();

}  // namespace vmwp::hosts
