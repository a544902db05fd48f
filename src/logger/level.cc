#include "logger/level.h"

#include <array>

#include "runtime/strings.h"

namespace vmwp::logger {
namespace {

constexpr std::array<LogLevel, 7> kLevels = {kOff, kFatal, kError, kWarn, kInfo, kDebug, kTrace};
constexpr std::array<Destination, 4> kDestinations = {kFile, kStdout, kStderr, kDiscard};

// The token as the configuration file holds it, made comparable with the
// JSON values: blanks dropped around the token and inside its quotes (people
// write " warn "), letters in capitals.
std::string Normalize(std::string_view raw) {
  raw = runtime::TrimSpace(raw);
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    return "\"" + runtime::ToUpper(runtime::TrimSpace(raw.substr(1, raw.size() - 2))) + "\"";
  }
  return runtime::ToUpper(raw);
}

}  // namespace

LogLevel LogLevel::Effective() const {
  return IsSet() ? *this : kInfo;
}

std::string_view LogLevel::TrimmedName() const {
  std::string_view n = Effective().name;
  while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  return n;
}

LogLevel LogLevelFromJSON(std::string_view rawToken) {
  const std::string token = Normalize(rawToken);
  for (const LogLevel& l : kLevels) {
    if (token == l.value) return l;
  }
  return kInfo;
}

Destination Destination::Effective() const {
  return order >= kFile.order && order <= kDiscard.order ? kDestinations[order - 1] : kFile;
}

Destination DestinationFromJSON(std::string_view rawToken) {
  const std::string token = Normalize(rawToken);
  for (const Destination& d : kDestinations) {
    if (token == d.value) return d;
  }
  return kFile;
}

}  // namespace vmwp::logger
