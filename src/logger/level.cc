#include "logger/level.h"

#include <array>
#include <cctype>

namespace vmwp::logger {
namespace {

constexpr std::array<LogLevel, 7> kLevels = {kOff, kFatal, kError, kWarn, kInfo, kDebug, kTrace};
constexpr std::array<Destination, 4> kDestinations = {kFile, kStdout, kStderr, kDiscard};

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The token as the configuration file holds it, made comparable with the
// JSON values: blanks dropped around the token and inside its quotes (people
// write " warn "), letters in capitals.
std::string Normalize(std::string_view raw) {
  raw = Trim(raw);
  std::string out;
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    out = "\"" + std::string(Trim(raw.substr(1, raw.size() - 2))) + "\"";
  } else {
    out = std::string(raw);
  }
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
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
