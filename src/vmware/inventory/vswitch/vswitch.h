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

// The switches found, and the error that cut the list short, if any.
struct Switches {
  std::vector<resourceModel::virtualization::inventory::VirtualSwitch> list;
  runtime::Error error;
};

class VirtualSwitchService {
 public:
  virtual ~VirtualSwitchService() = default;
  // Standard switches, then distributed ones. When the host's distributed
  // port groups cannot be read, the standard switches and the error.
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
