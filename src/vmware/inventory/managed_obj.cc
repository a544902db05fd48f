/*
 * Reads virtual machine records through a vSphere session with one fixed set of property paths.
 * The single, batch and visiting methods of managedObj share VirtualMachinePaths(), so a property
 * added there reaches all three. The class keeps no state: session and context come with the call,
 * and NewMOService hands it out as an MOService.
 */
#include "vmware/inventory/managed_obj.h"

#include "vim/inventory/retrieve.h"

namespace vmwp::vmware::inventory {

const std::vector<std::string>& VirtualMachinePaths() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> paths = {"summary",   "config",   "guest",
                                                 "datastore", "snapshot", "layoutEx"};
  return paths;
}

namespace {

class managedObj final : public MOService {
 public:
  runtime::Result<vim::types::VirtualMachine> VirtualMachine(
      const runtime::Context& ctx, const vim::Session& session,
      const vim::ManagedObjectReference& ref) const override {
    return vim::inventory::RetrieveObject<vim::types::VirtualMachine>(ctx, session, ref,
                                                                      VirtualMachinePaths());
  }

  runtime::Result<std::vector<vim::types::VirtualMachine>> VirtualMachines(
      const runtime::Context& ctx, const vim::Session& session,
      const std::vector<vim::ManagedObjectReference>& refs) const override {
    if (refs.empty()) return std::vector<vim::types::VirtualMachine>{};
    return vim::inventory::RetrieveObjects<vim::types::VirtualMachine>(
        ctx, session, refs, "VirtualMachine", VirtualMachinePaths());
  }

  // Replaces the base version, which would hold the whole batch in a vector before the first
  // visit.
  runtime::Error EachVirtualMachine(const runtime::Context& ctx, const vim::Session& session,
                                    const std::vector<vim::ManagedObjectReference>& refs,
                                    const VmVisitor& visit) const override {
    return vim::inventory::VisitObjects<vim::types::VirtualMachine>(
        ctx, session, refs, "VirtualMachine", VirtualMachinePaths(), visit);
  }
};

}  // namespace

std::shared_ptr<MOService> NewMOService() {
  return std::make_shared<managedObj>();
}

}  // namespace vmwp::vmware::inventory
