// The records one log entry is made of, shared by the logger and the two
// line encoders. Everything here is already formatted: the encoders only
// lay it out.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contextutil/context_data.h"
#include "logger/level.h"

namespace vmwp::logger {

// The service a logger writes for, copied from its settings.
struct Service {
  std::string Name;
  std::string Version;
  std::string Owner;
  std::string BuildNumber;
  std::string CommitSHA;
  std::string BuildVersion;
  std::string Environment;
};

struct EventError {
  std::string ID;
  std::string Message;
  std::string Type;
  std::string StackTrace;
};

// A prepared event of the JSON form; empty fields are left out.
struct Event {
  std::string Source;
  std::string Type;
  std::string Message;
  std::string Id;
  std::string Description;
  std::string Duration;
  EventError Error;
  std::vector<std::pair<std::string, std::string>> Data;
  std::string Audit;
};

// One entry on its way to the output. `location` default-constructed means
// "unknown"; `identity` is null when the caller gave only a transaction id.
struct Entry {
  logger::LogLevel level;
  std::string_view transactionID;
  std::source_location location;
  std::string_view message;
  const contextutil::Data* identity = nullptr;
};

// "dir/file.cc:12" (the last directory and the file name), or "????:0"
// when the location is unknown.
std::string CallerText(const std::source_location& location);

}  // namespace vmwp::logger
