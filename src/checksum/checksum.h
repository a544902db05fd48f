// The checksum store: per host address and data kind, the MD5 checksum of
// the last record the agent core accepted and the time it was sent. The
// delivery service and the host-info broadcaster skip unchanged records
// until the kind's snapshot interval has expired; the event collection keeps
// the end of its last event window in the time of its entry.
//
// Only the kinds "VMWareServices", "VMWareDatastore", "VMWareEvent" and
// "VMWareHostInfo" are read and written; any other kind reads as an empty
// entry. Every handle works on the same file, and every read-modify-write
// cycle of any handle in the process runs under one lock, so concurrent
// updates never lose each other's entries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/holder.h"
#include "json/time.h"
#include "logger/log.h"
#include "model/checksum_config.h"
#include "model/payload.h"
#include "runtime/error.h"

namespace vmwp::checksum {

class ChecksumServ {
 public:
  virtual ~ChecksumServ() = default;

  // The stored entry of `kind` for `address`: empty (zero time, empty
  // value) when there is none. Fails only when the file cannot be read.
  virtual runtime::Result<model::ChecksumConfig> GetChecksumData(const std::string& tx,
                                                                 std::string_view kind,
                                                                 const std::string& address) = 0;
  // 32 lowercase hexadecimal digits of the MD5 of the record's compact JSON
  // encoding; the payload's own error when it could not be encoded.
  virtual runtime::Result<std::string> GetMD5OnData(const model::Payload& data) = 0;
  // Stores `checksum` and `time` for the kind and address, keeping every
  // other entry; starts the file over when it cannot be read.
  virtual runtime::Error SetChecksumData(const std::string& tx, const std::string& checksum,
                                         const json::Time& time, std::string_view kind,
                                         const std::string& address) = 0;
  // True when the record is to be sent: the file cannot be read, the host
  // or checksum is new, or the kind's snapshot interval has expired.
  virtual bool ValidateChange(const std::string& tx, const std::string& checksum,
                              std::string_view kind, const std::string& address) = 0;
  // Replaces the whole file with a single entry.
  virtual runtime::Error ClearChecksumFile(const std::string& checksum, const json::Time& time,
                                           std::string_view kind, const std::string& address) = 0;
};

// A handle over the checksum file beside the current configuration file,
// with the current logger and configuration record.
std::shared_ptr<ChecksumServ> GetHandler();

// A handle with its parts given: the file access, the logger and the holder
// whose record gives the snapshot intervals.
std::shared_ptr<ChecksumServ> NewHandler(std::shared_ptr<model::CfgService> cfgService,
                                         std::shared_ptr<logger::Log> log,
                                         std::shared_ptr<config::CfgSrv> cfgSrv);

}  // namespace vmwp::checksum
