// One host's result of a collector-based kind: the identity headers the
// collector frame set and the collector's record.
#pragma once

#include "model/payload.h"
#include "protocol/headers.h"

namespace vmwp::model {

struct NonVirtualizationData {
  // "Lumora-Esxi-Host-Id", "Lumora-Ipaddress" and "Lumora-Regid"; the
  // broadcaster adds the broker path and the request id.
  protocol::HeaderMap Header;
  Payload Data;
};

}  // namespace vmwp::model
