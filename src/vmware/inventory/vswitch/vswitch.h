// A host's virtual switches: standard switches from its network
// configuration, distributed switches from its proxy switches with the
// distributed port groups it is attached to.
#pragma once

#include <memory>
#include <vector>

#include "resourceModel/virtualization/inventory/inventory.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/inventory/network_types.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware::inventory::vswitch {

// The switches found, the error that cut the list short, if any, and the
// distributed port groups left out because they could not be read.
struct Switches {
  std::vector<resourceModel::virtualization::inventory::VirtualSwitch> list;
  runtime::Error error;
  std::vector<runtime::Error> skipped;  // one per port group left out
};

class VirtualSwitchService {
 public:
  virtual ~VirtualSwitchService() = default;
  // Standard switches, then distributed ones. When the host's distributed
  // port groups cannot be read at all, the standard switches and the error;
  // a port group that cannot be read is left out of every distributed
  // switch and listed in `skipped`.
  virtual Switches CollectVirtualSwitchInfo(const runtime::Context& ctx,
                                            const vim::Session& session,
                                            const vim::types::HostSystem& host) const = 0;
};

std::shared_ptr<VirtualSwitchService> NewVirtualSwitchService();

// The parts that need no server, for the records given.
std::vector<resourceModel::virtualization::inventory::VirtualSwitch> getStandardVirtualSwitch(
    const vim::types::HostSystem& host);
std::vector<resourceModel::virtualization::inventory::VirtualSwitch> getDistributedVirtualswitch(
    const vim::types::HostSystem& host,
    const std::vector<vim::inventory::DistributedVirtualPortgroup>& portgroups);

}  // namespace vmwp::vmware::inventory::vswitch
