// Virtual machines with what the guest inventory, the relations and the
// power actions read of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"
#include "vim/types/vm.h"

namespace vmwp::vmware::inventory {

// summary, config, guest, datastore, snapshot, layoutEx.
const std::vector<std::string>& VirtualMachinePaths();

class MOService {
 public:
  virtual ~MOService() = default;
  virtual runtime::Result<vim::types::VirtualMachine> VirtualMachine(
      const runtime::Context& ctx, const vim::Session& session,
      const vim::ManagedObjectReference& ref) const = 0;
  // All of `refs` in one retrieval (following the server's pages), in the
  // order of `refs`; a VM the server does not answer for fails the call.
  // No call for no references.
  virtual runtime::Result<std::vector<vim::types::VirtualMachine>> VirtualMachines(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::ManagedObjectReference>& refs) const = 0;
  // The same, each VM handed to `visit` with the index of its reference as
  // soon as it arrived, instead of all of them kept at once.
  using VmVisitor = std::function<void(size_t, vim::types::VirtualMachine&&)>;
  virtual runtime::Error EachVirtualMachine(const runtime::Context& ctx,
                                            const vim::Session& session,
                                            const std::vector<vim::ManagedObjectReference>& refs,
                                            const VmVisitor& visit) const {
    auto read = VirtualMachines(ctx, session, refs);
    if (!read.ok()) return read.error();
    std::vector<vim::types::VirtualMachine> vms = std::move(read).value();
    for (size_t i = 0; i < vms.size(); ++i) visit(i, std::move(vms[i]));
    return {};
  }
};

std::shared_ptr<MOService> NewMOService();

}  // namespace vmwp::vmware::inventory
