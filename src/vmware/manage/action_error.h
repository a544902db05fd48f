// Why a power action failed, as far as the one who asked for it cares:
// the machine or host is not there, the machine's state does not allow the
// action, or something else went wrong.
#pragma once

#include <string>

#include "runtime/error.h"

namespace vmwp::vmware::manage {

enum class ActionFault { kFailed, kNotFound, kRefused };

class ActionError final : public runtime::ErrorInfo {
 public:
  ActionError(ActionFault fault, std::string text) : fault_(fault), text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  ActionFault fault() const { return fault_; }

 private:
  ActionFault fault_;
  std::string text_;
};

runtime::Error NewActionError(ActionFault fault, std::string text);

// The fault of an action's error: an ActionError's own, kRefused for the
// server's faults about a state that does not allow the operation, else
// kFailed.
ActionFault FaultOf(const runtime::Error& err);

}  // namespace vmwp::vmware::manage
