// The monitoring kinds (performance, services, events, sensors,
// datastores): the shared classic facade hands over each host's monitoring records as
// soon as that host is done; each record goes to the delivery service with
// the five headers the agent core routes it by, and with the checksum test
// asked for (the delivery service applies it to the kinds it tests).
#pragma once

#include <memory>
#include <string>

#include "broadcast/broadcaster.h"
#include "hosts/kinds.h"
#include "hosts/metrics.h"
#include "logger/log.h"

namespace vmwp::broadcast {

class classicBroadcaster final : public Broadcaster {
 public:
  classicBroadcaster(const hosts::KindDescriptor& kind, std::shared_ptr<hosts::Metrics> hm,
                     std::string dataPath, std::string brokerPath,
                     std::shared_ptr<BroadcasterSer> broadcast, std::shared_ptr<logger::Log> log);

  // "message sent successfully" (where the kind logs it) follows every run
  // whatever each delivery's outcome: the delivery service logs those. A
  // host's records go out on that host's task as soon as it is done, in
  // their order, also when that is after the run ended (the facade stops
  // waiting for a slow host). For the events kind, a host whose record was
  // not accepted keeps its window end, so its next run asks for the same
  // events again.
  RunResult Run(const std::string& transactionID, const runtime::Context& ctx,
                const std::shared_ptr<agent::Client>& client) override;

 private:
  const hosts::KindDescriptor& kind_;  // one of the table's
  const std::shared_ptr<hosts::Metrics> hm_;
  const std::string dataPath_;
  const std::string brokerPath_;
  const std::shared_ptr<BroadcasterSer> broadcast_;
  const std::shared_ptr<logger::Log> log_;
};

}  // namespace vmwp::broadcast
