// The process-wide holder of the current configuration record. A record is
// never changed once stored, so readers keep using what Get gave them
// without holding any lock; the lock covers only the swap of the reference.
#pragma once

#include <memory>
#include <mutex>

#include "config/config.h"

namespace vmwp::config {

class CfgSrv {
 public:
  virtual ~CfgSrv() = default;
  // The current record; nullptr before the first load.
  virtual std::shared_ptr<const Config> Get() const = 0;
  virtual void ReplaceConfig(std::shared_ptr<const Config> config) = 0;
};

class sConfig final : public CfgSrv {
 public:
  std::shared_ptr<const Config> Get() const override;
  void ReplaceConfig(std::shared_ptr<const Config> config) override;

 private:
  mutable std::mutex m_;
  std::shared_ptr<const Config> config_;
};

// The one holder every reader of the configuration goes through.
sConfig& Holder();

}  // namespace vmwp::config
