/*
 * Turns a machine's file layout and snapshot tree into inventory records in three steps.
 * getSnapShotFilesSize adds up file sizes per snapshot, getSnapshot builds the nested records and
 * looks those sizes up by snapshot reference value, and getSnapshotList flattens the result. The
 * functions share no state, so the caller passes the output of one to the next.
 */
#include "vmware/inventory/snapshots.h"

namespace vmwp::vmware::inventory {

namespace ri = resourceModel::virtualization::inventory;
namespace vt = vim::types;

std::map<std::string, snapshotSize> getSnapShotFilesSize(
    const std::optional<vt::VirtualMachineFileLayoutEx>& layout) {
  std::map<std::string, snapshotSize> out;
  if (!layout) return out;
  std::map<int32_t, int64_t> unique;
  // Snapshots refer to their files by key; should a key repeat, the last file wins.
  for (const auto& f : layout->file) unique[f.key] = f.uniqueSize;
  auto size = [&](int32_t key) {
    auto it = unique.find(key);
    return it == unique.end() ? int64_t{0} : it->second;
  };
  for (const auto& snap : layout->snapshot) {
    // A snapshot without a disk chain gets no entry at all, so getChildSnapshot leaves its
    // SizeInBytes untouched, even when it has a state file.
    if (snap.disk.empty() || snap.disk.back().chain.empty()) continue;
    snapshotSize s;
    // The newest unit of the chain holds what this snapshot added to the
    // disk; older units belong to its ancestors.
    for (int32_t key : snap.disk.back().chain.back().fileKey) s.otherSnapshotFileSize += size(key);
    s.vmsnFileSize = size(snap.dataKey);
    out[snap.key.value] = s;
  }
  return out;
}

namespace {

ri::Snapshot getChildSnapshot(const vt::VirtualMachineSnapshotTree& node,
                              const std::map<std::string, snapshotSize>& sizes) {
  ri::Snapshot s;
  s.Name = node.name;
  s.Description = node.description;
  s.ID = std::to_string(node.id);
  s.CreateTime = node.createTime;
  s.State = node.state;
  s.Quiesced = node.quiesced;
  s.ReplaySupported = node.replaySupported.value_or(false);
  if (auto it = sizes.find(node.snapshot.value); it != sizes.end()) {
    // With 1000 bytes of disk files and a 200-byte state file, SizeInBytes is 1200.
    s.SizeInBytes = it->second.otherSnapshotFileSize + it->second.vmsnFileSize;
  }
  for (const auto& child : node.childSnapshotList) {
    s.ChildSnapshots.push_back(getChildSnapshot(child, sizes));
  }
  return s;
}

void parseChildSnapshots(const ri::Snapshot& node, std::vector<ri::Snapshot>& out) {
  // Children go first: a root A with children B and C, where B has a child D, yields D, B, C, A.
  for (const auto& child : node.ChildSnapshots) parseChildSnapshots(child, out);
  ri::Snapshot flat = node;
  flat.ChildSnapshots.clear();
  out.push_back(std::move(flat));
}

}  // namespace

std::vector<ri::Snapshot> getSnapshot(const std::optional<vt::VirtualMachineSnapshotInfo>& info,
                                      const std::map<std::string, snapshotSize>& sizes) {
  std::vector<ri::Snapshot> out;
  if (!info) return out;
  for (const auto& root : info->rootSnapshotList) out.push_back(getChildSnapshot(root, sizes));
  return out;
}

std::vector<ri::Snapshot> getSnapshotList(const std::vector<ri::Snapshot>& tree) {
  std::vector<ri::Snapshot> out;
  for (const auto& root : tree) parseChildSnapshots(root, out);
  return out;
}

}  // namespace vmwp::vmware::inventory
