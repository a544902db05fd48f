// A virtual machine's `snapshot` property (VirtualMachineSnapshotInfo): the
// snapshot tree and the current snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/decoder.h"

namespace vmwp::vim::types {

struct VirtualMachineSnapshotTree {
  ManagedObjectReference snapshot;
  ManagedObjectReference vm;
  std::string name;
  std::string description;
  int32_t id = 0;
  Time createTime{};
  std::string state;  // the VM's power state when the snapshot was taken
  bool quiesced = false;
  std::optional<bool> replaySupported;
  std::vector<VirtualMachineSnapshotTree> childSnapshotList;
};

struct VirtualMachineSnapshotInfo {
  std::optional<ManagedObjectReference> currentSnapshot;
  std::vector<VirtualMachineSnapshotTree> rootSnapshotList;
};

void Read(Decoder& d, pugi::xml_node node, VirtualMachineSnapshotTree& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineSnapshotInfo& out);

}  // namespace vmwp::vim::types
