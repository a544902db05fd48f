// The power actions a request may ask for and the power state each leads
// to. "restart" is no power state: it marks the guest reboot, which the
// state test never refuses.
#pragma once

#include <map>
#include <string>

namespace vmwp::model {

using ActionType = std::string;
using VMState = std::string;

// Built once, at first use; never changes afterwards.
const std::map<ActionType, VMState>& Actions();

}  // namespace vmwp::model
