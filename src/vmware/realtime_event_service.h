// One host's real-time event listener as the facade sets it up: it follows
// the event stream of the host's host system and hands the changes of its
// virtual machines to the generation's change queue.
#pragma once

#include <memory>
#include <string>

#include "config/config.h"
#include "model/event_change_data.h"
#include "model/host.h"
#include "runtime/context.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware {

class RealTimeEventService {
 public:
  virtual ~RealTimeEventService() = default;

  // Stores what the listener works with. `ctx` is the generation's: the
  // listener stops when it ends. The listener owns a share of `session`,
  // which is logged out when the listener lets go of it.
  virtual void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                            const model::Host& host, const vim::types::HostSystem& hostSystem,
                            model::EventChangeQueue eventChange,
                            const config::BrokerPath& brokerPath) = 0;

  // Follows the host's event stream until the context ends; subscribes
  // again (after a growing pause) whenever the stream fails.
  virtual void StartRealTimeEventListenerForHost(const std::string& transactionID) = 0;
};

}  // namespace vmwp::vmware
