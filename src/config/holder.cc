#include "config/holder.h"

namespace vmwp::config {

std::shared_ptr<const Config> sConfig::Get() const {
  std::lock_guard<std::mutex> lock(m_);
  return config_;
}

void sConfig::ReplaceConfig(std::shared_ptr<const Config> config) {
  std::lock_guard<std::mutex> lock(m_);
  config_.swap(config);
  // The old record (now in `config`) is released after the lock, so a
  // large record's destruction never holds up readers.
}

sConfig& Holder() {
  static sConfig holder;
  return holder;
}

}  // namespace vmwp::config
