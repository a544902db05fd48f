// Host info: for every host system of every managed endpoint, the host with
// its virtual machines, sent straight to the agent core and suppressed
// while unchanged until the kind's snapshot interval has expired.
#pragma once

#include <memory>
#include <string>

#include "broadcast/broadcaster.h"
#include "checksum/checksum.h"
#include "clock/clock.h"
#include "hosts/manager.h"
#include "logger/log.h"

namespace vmwp::broadcast {

// The checksum store's kind of host-info records.
inline constexpr std::string_view kHostInfoKind = "VMWareHostInfo";

class hostsInfoBroadcaster final : public Broadcaster {
 public:
  hostsInfoBroadcaster(std::shared_ptr<hosts::Manager> hm, std::string dataPath,
                       std::shared_ptr<checksum::ChecksumServ> checksumSrv,
                       std::shared_ptr<clock::Clock> clockObj, std::shared_ptr<logger::Log> log);

  // Fails only when the host list cannot be read; one send per host system,
  // its checksum stored after the agent core accepted it (200). Messages
  // carry the host's identity headers, no request id and no broker path.
  RunResult Run(const std::string& transactionID, const runtime::Context& ctx,
                const std::shared_ptr<agent::Client>& client) override;

 private:
  const std::shared_ptr<hosts::Manager> hm_;
  const std::string dataPath_;
  const std::shared_ptr<checksum::ChecksumServ> checksumSrv_;
  const std::shared_ptr<clock::Clock> clockObj_;
  const std::shared_ptr<logger::Log> log_;
};

}  // namespace vmwp::broadcast
