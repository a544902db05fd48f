/*
 * Routes each retrieved property of a virtual machine to its slot by exact path, and reads the
 * power state back from whichever slot holds it.
 */
#include "vim/types/vm.h"

#include "vim/types/object.h"

namespace vmwp::vim::types {

runtime::Error SetProperty(VirtualMachine& vm, std::string_view path, pugi::xml_node val) {
  if (path == "summary") return DecodeInto(vm.summary, val);
  if (path == "config") return DecodeInto(vm.config, val);
  if (path == "guest") return DecodeInto(vm.guest, val);
  // An array property, so it needs the array form of the decoder.
  if (path == "datastore") return DecodeArrayInto(vm.datastore, val);
  if (path == "snapshot") return DecodeInto(vm.snapshot, val);
  if (path == "layoutEx") return DecodeInto(vm.layoutEx, val);
  if (path == "runtime") return DecodeInto(vm.runtime, val);
  if (path == "name") return DecodeInto(vm.name, val);
  if (path == "summary.runtime.powerState") return DecodeInto(vm.summaryPowerState, val);
  return UnsupportedPath("VirtualMachine", path);
}

// The result points into vm and must not outlive it. The separately retrieved value wins over the
// summary.
std::string_view PowerState(const VirtualMachine& vm) {
  if (vm.summaryPowerState) return *vm.summaryPowerState;
  if (vm.summary && vm.summary->runtime) return vm.summary->runtime->powerState;
  return {};
}

}  // namespace vmwp::vim::types
