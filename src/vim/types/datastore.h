// The Datastore managed object: `summary` and the polymorphic `info`
// (VmfsDatastoreInfo, NasDatastoreInfo, LocalDatastoreInfo, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::types {

struct DatastoreSummary {
  std::optional<ManagedObjectReference> datastore;
  std::string name;
  std::string url;
  int64_t capacity = 0;     // bytes
  int64_t freeSpace = 0;    // bytes
  int64_t uncommitted = 0;  // bytes
  bool accessible = false;
  std::optional<bool> multipleHostAccess;
  std::string type;             // VMFS, NFS, NFS41, vsan, VVOL, ...
  std::string maintenanceMode;  // normal, enteringMaintenance, inMaintenance; may be absent
};

struct HostScsiDiskPartition {
  std::string diskName;
  int32_t partition = 0;
};

struct HostVmfsVolume {
  std::string type;
  std::string name;
  int64_t capacity = 0;
  std::string version;
  std::string uuid;
  std::vector<HostScsiDiskPartition> extent;
};

struct HostNasVolume {
  std::string type;
  std::string name;
  int64_t capacity = 0;
  std::string remoteHost;
  std::string remotePath;
};

struct DatastoreInfo {
  std::string type;  // xsi:type of the info, such as VmfsDatastoreInfo
  std::string name;
  std::string url;
  int64_t freeSpace = 0;
  int64_t maxFileSize = 0;
  std::optional<Time> timestamp;
  std::optional<HostVmfsVolume> vmfs;  // VmfsDatastoreInfo only
  std::optional<HostNasVolume> nas;    // NasDatastoreInfo only
};

struct Datastore {
  ManagedObjectReference self;
  std::optional<std::string> name;
  std::optional<DatastoreSummary> summary;
  std::optional<DatastoreInfo> info;
};

void Read(Decoder& d, pugi::xml_node node, DatastoreSummary& out);
void Read(Decoder& d, pugi::xml_node node, HostScsiDiskPartition& out);
void Read(Decoder& d, pugi::xml_node node, HostVmfsVolume& out);
void Read(Decoder& d, pugi::xml_node node, HostNasVolume& out);
void Read(Decoder& d, pugi::xml_node node, DatastoreInfo& out);

// Paths: name, summary, info.
runtime::Error SetProperty(Datastore& ds, std::string_view path, pugi::xml_node val);

}  // namespace vmwp::vim::types
