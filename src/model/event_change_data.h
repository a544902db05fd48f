// One change found by a real-time event listener, on its way to the
// generation's sender, and the queue that carries it.
#pragma once

#include <string>

#include "model/payload.h"
#include "protocol/headers.h"
#include "runtime/chan.h"

namespace vmwp::model {

struct EventChangeData {
  // The delivery service's metrics type; empty for every change the
  // listeners make (nothing is tested for change).
  std::string MetricsType;
  protocol::HeaderMap Header;
  Payload Data;
  bool ValidateCheckSum = false;
  // The agent-core broker path of the change.
  std::string BrokerPath;
};

// Unbuffered: a listener's hand-over waits until the sender takes it.
using EventChangeQueue = runtime::Chan<EventChangeData>;

}  // namespace vmwp::model
