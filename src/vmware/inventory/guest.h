// Virtual machines as inventory guests: identity, state, tools, OS, memory,
// vCPUs, disks, networks with their switch, datastores and snapshots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "logger/log.h"
#include "resourceModel/virtualization/inventory/inventory.h"
#include "runtime/context.h"
#include "vim/moref.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vim/types/vm.h"
#include "vmware/inventory/datastores/datastores.h"
#include "vmware/inventory/managed_obj.h"
#include "vmware/inventory/vswitch/vswitch.h"

namespace vmwp::vmware::inventory {

class GuestService {
 public:
  virtual ~GuestService() = default;
  // One VM; an empty guest when it cannot be read.
  virtual resourceModel::virtualization::inventory::Guest GetGuest(
      const runtime::Context& ctx, const std::string& txid, const vim::Session& session,
      const vim::ManagedObjectReference& vmRef, const vim::types::HostSystem& host) const = 0;
  // Every VM of the host (its "vm" property) in order; an empty list when
  // they cannot be read. The VMs come in one retrieval, their datastores in
  // another, whatever the number of VMs.
  virtual std::vector<resourceModel::virtualization::inventory::Guest> GetGuests(
      const runtime::Context& ctx, const std::string& txid, const vim::Session& session,
      const vim::types::HostSystem& host) const = 0;
};

std::shared_ptr<GuestService> NewGuestService(
    std::shared_ptr<datastores::DatastoreService> datastore, std::shared_ptr<MOService> m,
    std::shared_ptr<vswitch::VirtualSwitchService> virtualSwitch, std::shared_ptr<logger::Log> log);

// One VM's record without its datastores, the switches naming the switch of
// each guest NIC's port group.
resourceModel::virtualization::inventory::Guest ConvertGuest(
    const vim::types::VirtualMachine& vm,
    const std::vector<resourceModel::virtualization::inventory::VirtualSwitch>& switches);

}  // namespace vmwp::vmware::inventory
