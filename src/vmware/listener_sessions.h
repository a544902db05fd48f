// The real-time listeners' sessions of one slot of an endpoint: what a
// listener stream asks for its session, answered by the endpoint object.
#pragma once

#include <cstddef>
#include <memory>

#include "model/host.h"
#include "vmware/endpoint.h"
#include "vmware/realtime_event_service.h"

namespace vmwp::vmware {

// The session of `slot` of `endpoint` (from kFirstListenerSlot on), asked
// for as `as`; a stale session is reported lost first, so that the streams
// that lost it share one new login.
ListenerSessions ListenerSessionsOf(std::shared_ptr<Endpoint> endpoint, model::Host as,
                                    std::size_t slot);

}  // namespace vmwp::vmware
