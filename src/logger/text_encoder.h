// The text form of an entry, one line:
//
//   2024/01/31 09:15:00.123456 host SERVICE txid dir/file.cc:12: INFO   message
//
// Local time with microseconds, host, service, transaction id (empty leaves
// two blanks), source location, six-character level, message, line end.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "logger/entry.h"

namespace vmwp::logger {

std::string EncodeText(std::chrono::system_clock::time_point now, std::string_view hostName,
                       std::string_view serviceName, const Entry& entry);

}  // namespace vmwp::logger
