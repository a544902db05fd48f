// The delivery service: every broadcaster but host info and vCenter info,
// and the real-time sender, send their records through the one instance the
// bootstrap builds.
//
// Two kinds, "VMWareServices" and "VMWareDatastore", are tested for change:
// the record's checksum is compared with the one stored for the host, and
// an unchanged record is not sent until the kind's snapshot interval has
// expired. The store is written only after the agent core accepted the
// record (status 200), so a lost or refused record is sent again next run.
#pragma once

#include <memory>
#include <string>

#include "agent/client.h"
#include "broadcast/broadcaster.h"
#include "checksum/checksum.h"
#include "clock/clock.h"
#include "logger/log.h"

namespace vmwp::broadcast {

class BroadCast final : public BroadcasterSer {
 public:
  BroadCast(std::shared_ptr<checksum::ChecksumServ> checksumHadler,
            std::shared_ptr<agent::Client> client, std::shared_ptr<clock::Clock> clockObj,
            std::shared_ptr<logger::Log> log);

  Delivery BroadcastToAgentCore(const std::string& metricsType, const std::string& dataPath,
                                const protocol::HeaderMap& headers, const model::Payload& data,
                                bool validateCheckSum) override;

 private:
  const std::shared_ptr<checksum::ChecksumServ> checksumHadler_;
  const std::shared_ptr<agent::Client> client_;
  const std::shared_ptr<clock::Clock> clockObj_;
  const std::shared_ptr<logger::Log> log_;
};

// True for the kinds whose records are tested for change.
bool TestedForChange(const std::string& metricsType);

}  // namespace vmwp::broadcast
