// A virtual machine's snapshots as inventory records: the tree, the same
// snapshots as a flat list, and each snapshot's size from the file layout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resourceModel/virtualization/inventory/guest.h"
#include "vim/types/vm_layout.h"
#include "vim/types/vm_snapshot.h"

namespace vmwp::vmware::inventory {

struct snapshotSize {
  int64_t vmsnFileSize = 0;
  int64_t otherSnapshotFileSize = 0;
};

// Snapshot reference value -> sizes of its state file and of the newest
// unit of its last disk's chain. Empty for an absent layout.
std::map<std::string, snapshotSize> getSnapShotFilesSize(
    const std::optional<vim::types::VirtualMachineFileLayoutEx>& layout);

// One record per root with its children, sized from `sizes`.
std::vector<resourceModel::virtualization::inventory::Snapshot> getSnapshot(
    const std::optional<vim::types::VirtualMachineSnapshotInfo>& info,
    const std::map<std::string, snapshotSize>& sizes);

// The tree depth first, every node after its descendants, without children.
std::vector<resourceModel::virtualization::inventory::Snapshot> getSnapshotList(
    const std::vector<resourceModel::virtualization::inventory::Snapshot>& tree);

}  // namespace vmwp::vmware::inventory
