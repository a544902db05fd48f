/*
 * Builds errors that carry the fault kind of a power action, and sorts a given error back into one
 * of those kinds.
 */
#include "vmware/manage/action_error.h"

#include <memory>

#include "vim/fault.h"

namespace vmwp::vmware::manage {

runtime::Error NewActionError(ActionFault fault, std::string text) {
  return runtime::Error(std::make_shared<ActionError>(fault, std::move(text)));
}

ActionFault FaultOf(const runtime::Error& err) {
  if (const auto* a = err.As<ActionError>()) return a->fault();
  if (const auto* f = err.As<vim::Fault>()) {
    const std::string& t = f->type();
    // Compared by exact type name, so a fault reported under another name ends as kFailed.
    if (t == "InvalidPowerState" || t == "InvalidState" || t == "ToolsUnavailable") {
      return ActionFault::kRefused;
    }
  }
  return ActionFault::kFailed;
}

}  // namespace vmwp::vmware::manage
