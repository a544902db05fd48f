// The collector of one collector-based data kind (asset, system state, host
// inventory, relations, host performance, generic performance counters).
//
// The facade's per-host worker prepares one host (session, host system) and
// hands it over with SetAttribute, then asks for the record with GetData.
// One collector instance serves one host at a time, from one task only:
// implementations need no lock. Hosts collected side by side each get a
// Clone of their own.
#pragma once

#include <memory>
#include <string>

#include "model/host.h"
#include "model/payload.h"
#include "model/performance_counter_config.h"
#include "runtime/context.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware {

class NonVirtualizationMetrics {
 public:
  virtual ~NonVirtualizationMetrics() = default;

  // The kind's record built from what the last SetAttribute stored. Never
  // fails: problems are logged under the transaction id and leave their
  // part of the record empty.
  virtual model::Payload GetData(const std::string& transactionID) = 0;

  // A new collector of the same kind with nothing set, so that several
  // hosts can be collected side by side, each by a collector of its own.
  // Null when the collector cannot be copied: its hosts are then collected
  // one after another.
  virtual std::shared_ptr<NonVirtualizationMetrics> Clone() const { return nullptr; }

  // Stores the host to collect next. `session` is shared so that a
  // reconnection elsewhere never leaves the collector with a dangling one;
  // the worker drops its own reference after GetData, which logs the
  // session out once the collector lets go of it too. `perfConfig` is
  // empty except for the generic performance collector.
  virtual void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                            const model::Host& host, const vim::types::HostSystem& hostSystem,
                            const model::PerformanceCounterConfig& perfConfig) = 0;
};

}  // namespace vmwp::vmware
