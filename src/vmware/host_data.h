// A managed host as the hosts service hands it out: who it is and the
// client that reaches it.
#pragma once

#include <memory>

#include "model/host_information.h"
#include "vmware/client.h"

namespace vmwp::vmware {

struct HostData {
  model::HostInformation HostInformation;
  std::shared_ptr<vmware::Client> Client;
};

}  // namespace vmwp::vmware
