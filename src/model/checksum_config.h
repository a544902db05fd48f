// The records of the checksum file and the interface of its file access.
//
// The file holds, per host address and data kind, the checksum of the last
// record the agent core accepted and when it was sent:
//   {"EsxiHostIP": {"<address>": {"VMWareServices": {"LastSnapshotSentAt":
//   "...", "Value": "<md5>"}, ...}}}
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "json/record.h"
#include "json/time.h"
#include "runtime/error.h"

namespace vmwp::model {

// Kind names of the store.
inline constexpr const char* kChecksumServices = "VMWareServices";
inline constexpr const char* kChecksumDatastore = "VMWareDatastore";
inline constexpr const char* kChecksumEvent = "VMWareEvent";
inline constexpr const char* kChecksumSensor = "VMWareSensor";
inline constexpr const char* kChecksumPerformance = "VMWarePerformance";
inline constexpr const char* kChecksumHostInfo = "VMWareHostInfo";

struct ChecksumConfig {
  json::Time LastSnapshotSentAt;
  // 32 lowercase hexadecimal digits; empty for event entries.
  std::string Value;

  static const json::Record<ChecksumConfig>& JsonRecord();
};

// One host's entries; a kind without an entry is left out of the file.
struct BroadCaster {
  std::optional<ChecksumConfig> Service;
  std::optional<ChecksumConfig> Datastore;
  std::optional<ChecksumConfig> Event;
  std::optional<ChecksumConfig> Sensor;
  std::optional<ChecksumConfig> Performance;
  std::optional<ChecksumConfig> HostInfo;

  static const json::Record<BroadCaster>& JsonRecord();
};

// Host address to that host's entries; a null record is a host without
// entries.
using ChecksumMap = std::map<std::string, std::shared_ptr<BroadCaster>>;

struct ESxiHostDetailChecksumConfig {
  ChecksumMap EsxiHostDetailsMap;

  static const json::Record<ESxiHostDetailChecksumConfig>& JsonRecord();
};

// Whole-file access to the checksum file.
class CfgDal {
 public:
  virtual ~CfgDal() = default;
  // Reads and decodes the whole file, or gives what was staged last; a
  // missing file is an empty store, an unreadable, empty or invalid one an
  // error.
  virtual runtime::Result<ChecksumMap> GetCheckSumConfig() = 0;
  // What the file holds, as last read or written: content staged but not
  // written (the disk was full, the path is a folder) is not in it, so that
  // what was never stored is never taken for stored. Shared, never changed.
  virtual runtime::Result<std::shared_ptr<const ChecksumMap>> GetStoredChecksumConfig() = 0;
  // Replaces the whole file with `m`.
  virtual runtime::Error SetChecksumConfig(const ChecksumMap& m) = 0;

  // SetChecksumConfig in two steps, so that updates made one after another
  // can share one write: Stage makes `m` what reads give from then on and
  // returns its turn; Flush(turn) returns once the file holds that content
  // or a later one, written by this caller or by another meanwhile, or with
  // this caller's own failure to write it.
  virtual runtime::Result<std::uint64_t> Stage(const ChecksumMap& m) = 0;
  virtual runtime::Error Flush(std::uint64_t turn) = 0;
};

class CfgService : public CfgDal {};

}  // namespace vmwp::model
