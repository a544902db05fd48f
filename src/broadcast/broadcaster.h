// One data kind's sender and the delivery service every sender hands its
// records to.
#pragma once

#include <memory>
#include <string>

#include "agent/client.h"
#include "broadcast/run_counts.h"
#include "model/payload.h"
#include "protocol/headers.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace vmwp::broadcast {

// What one run of a kind did: its error (the run collected nothing) and
// the counts of its records and hosts.
struct RunResult {
  runtime::Error error;
  RunCounts counts;
};

class Broadcaster {
 public:
  virtual ~Broadcaster() = default;
  // Collects the kind's data of every managed host and hands each host's
  // records on as soon as that host is done; a host the facade stopped
  // waiting for hands its records on by itself after the run returned (and
  // is not counted). What fails for a single host or record is logged
  // inside the run. A run is never cut short: the context is given for the
  // collaborators that wait on it.
  virtual RunResult Run(const std::string& transactionID, const runtime::Context& ctx,
                        const std::shared_ptr<agent::Client>& client) = 0;
  // Run, without its counts.
  runtime::Error Broadcast(const std::string& transactionID, const runtime::Context& ctx,
                           const std::shared_ptr<agent::Client>& client) {
    return Run(transactionID, ctx, client).error;
  }
};

class BroadcasterSer {
 public:
  virtual ~BroadcasterSer() = default;
  // Sends one host's record to the agent core under `dataPath` with the
  // caller's `headers` ("X-Request-Id" and "Lumora-Ipaddress" are read from
  // them). For the kinds that are tested for change, an unchanged record is
  // not sent while `validateCheckSum` is set and the kind's snapshot
  // interval has not expired. Every outcome is logged; the result lets a
  // caller count it and act on the agent core's acceptance. Safe to call
  // from many tasks at once.
  virtual Delivery BroadcastToAgentCore(const std::string& metricsType, const std::string& dataPath,
                                        const protocol::HeaderMap& headers,
                                        const model::Payload& data, bool validateCheckSum) = 0;
};

}  // namespace vmwp::broadcast
