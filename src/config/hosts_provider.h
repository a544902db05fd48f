// The slot through which the host-list update machinery reaches the hosts
// service: the service stores itself in the configuration record, and the
// update trigger asks it for the host lists as they arrive.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/chan.h"

namespace vmwp::model {
struct Host;
}  // namespace vmwp::model

namespace vmwp::config {

class HostsProvider {
 public:
  virtual ~HostsProvider() = default;
  // A channel on which each new host list arrives.
  virtual runtime::Chan<std::vector<model::Host>> Hosts(std::string_view transactionID) = 0;
};

}  // namespace vmwp::config
