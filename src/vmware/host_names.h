// The management address of a host, the name other collectors report it
// under.
#pragma once

#include <string>

#include "vim/types/host.h"

namespace vmwp::vmware {

// The IPv4 addresses of the host's virtual NICs in the port group
// "Management Network" (any capitals), joined with "/"; without such a NIC,
// the first virtual NIC's address. NICs without an IP configuration give
// nothing; empty without config, network information or virtual NICs.
std::string GetNameByIPs(const vim::types::HostSystem& host);

}  // namespace vmwp::vmware
