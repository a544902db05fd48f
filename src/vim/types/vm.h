// The VirtualMachine managed object with the properties the collectors read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/types/vm_config.h"
#include "vim/types/vm_guest.h"
#include "vim/types/vm_layout.h"
#include "vim/types/vm_snapshot.h"
#include "vim/types/vm_summary.h"

namespace vmwp::vim::types {

struct VirtualMachine {
  ManagedObjectReference self;
  std::optional<std::string> name;
  std::optional<VirtualMachineSummary> summary;
  std::optional<VirtualMachineConfigInfo> config;
  std::optional<GuestInfo> guest;
  std::optional<VirtualMachineRuntimeInfo> runtime;
  std::optional<std::vector<ManagedObjectReference>> datastore;
  std::optional<VirtualMachineSnapshotInfo> snapshot;
  std::optional<VirtualMachineFileLayoutEx> layoutEx;
  // "summary.runtime.powerState" asked for alone: kept apart so that a
  // summary which was never retrieved does not look present.
  std::optional<std::string> summaryPowerState;
};

// Paths: name, summary, config, guest, runtime, datastore, snapshot,
// layoutEx, summary.runtime.powerState.
runtime::Error SetProperty(VirtualMachine& vm, std::string_view path, pugi::xml_node val);

// The power state from whichever of summary and summary.runtime.powerState
// was retrieved; empty when neither was.
std::string_view PowerState(const VirtualMachine& vm);

}  // namespace vmwp::vim::types
