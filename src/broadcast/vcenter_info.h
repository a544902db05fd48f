// vCenter info: the product description of the vCenter server behind every
// managed host that is reached through one, sent on every run.
#pragma once

#include <memory>
#include <string>

#include "broadcast/broadcaster.h"
#include "hosts/manager.h"
#include "logger/log.h"
#include "vcenter/vcenter.h"

namespace vmwp::broadcast {

class vcenterInfoBroadcaster final : public Broadcaster {
 public:
  vcenterInfoBroadcaster(std::shared_ptr<hosts::Manager> hm, std::string dataPath,
                         std::shared_ptr<vcenter::VCenterManager> vcenterManager,
                         std::shared_ptr<logger::Log> log);

  // Never fails; a host whose send fails is logged and skipped. Messages
  // carry "Lumora-Vcenter-Id" (the managed host's key) and nothing else.
  RunResult Run(const std::string& transactionID, const runtime::Context& ctx,
                const std::shared_ptr<agent::Client>& client) override;

 private:
  const std::shared_ptr<hosts::Manager> hm_;
  const std::string dataPath_;
  const std::shared_ptr<vcenter::VCenterManager> vcenterManager_;
  const std::shared_ptr<logger::Log> log_;
};

}  // namespace vmwp::broadcast
