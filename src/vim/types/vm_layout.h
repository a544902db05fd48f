// A virtual machine's `layoutEx` property (VirtualMachineFileLayoutEx): its
// files with sizes, and which files make up each disk and snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/decoder.h"

namespace vmwp::vim::types {

struct VirtualMachineFileLayoutExFileInfo {
  int32_t key = 0;
  std::string name;
  std::string type;  // config, nvram, snapshotData, diskDescriptor, diskExtent, ...
  int64_t size = 0;
  int64_t uniqueSize = 0;  // bytes allocated to this file alone
  std::optional<bool> accessible;
};

struct VirtualMachineFileLayoutExDiskUnit {
  std::vector<int32_t> fileKey;
};

struct VirtualMachineFileLayoutExDiskLayout {
  int32_t key = 0;
  std::vector<VirtualMachineFileLayoutExDiskUnit> chain;  // oldest first
};

struct VirtualMachineFileLayoutExSnapshotLayout {
  ManagedObjectReference key;  // the snapshot
  int32_t dataKey = 0;         // its state file
  int32_t memoryKey = 0;
  std::vector<VirtualMachineFileLayoutExDiskLayout> disk;
};

struct VirtualMachineFileLayoutEx {
  std::vector<VirtualMachineFileLayoutExFileInfo> file;
  std::vector<VirtualMachineFileLayoutExDiskLayout> disk;
  std::vector<VirtualMachineFileLayoutExSnapshotLayout> snapshot;
  std::optional<Time> timestamp;
};

void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExFileInfo& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExDiskUnit& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExDiskLayout& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExSnapshotLayout& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutEx& out);

}  // namespace vmwp::vim::types
