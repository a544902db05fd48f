// Log levels, output destinations and the output format, with the lenient
// JSON reading the configuration relies on: a level or destination that does
// not match falls back to a default instead of failing the whole file.
#pragma once

#include <string>
#include <string_view>

namespace vmwp::logger {

// A level. `order` grows with verbosity; an entry is written when the
// configured order is at least the entry's. `name` is padded to six
// characters so that the columns of the text form line up; `value` is the
// JSON form. A default-constructed level is "never set" and counts as INFO.
struct LogLevel {
  int order = 0;
  std::string_view name;
  std::string_view value;

  bool IsSet() const { return !name.empty(); }
  // The level to filter with: INFO when never set.
  LogLevel Effective() const;
  // The name without its padding ("WARN"), as the JSON form's "Type".
  std::string_view TrimmedName() const;
  // The JSON form, quotes included.
  std::string_view ToJSON() const { return value; }

  friend bool operator==(const LogLevel& a, const LogLevel& b) { return a.name == b.name; }
};

inline constexpr LogLevel kOff{0, "OFF   ", "\"OFF\""};
inline constexpr LogLevel kFatal{10, "FATAL ", "\"FATAL\""};
inline constexpr LogLevel kError{20, "ERROR ", "\"ERROR\""};
inline constexpr LogLevel kWarn{30, "WARN  ", "\"WARN\""};
inline constexpr LogLevel kInfo{40, "INFO  ", "\"INFO\""};
inline constexpr LogLevel kDebug{50, "DEBUG ", "\"DEBUG\""};
inline constexpr LogLevel kTrace{60, "TRACE ", "\"TRACE\""};

// Reads a level from its raw JSON token, quotes included (" warn " with the
// quotes, or 5): trimmed, upper-cased and compared with the values above.
// Anything else gives INFO; reading never fails.
LogLevel LogLevelFromJSON(std::string_view rawToken);

// Where the entries go. A destination whose order is outside 1..4 (also a
// default-constructed one) is treated as FILE wherever it is used.
struct Destination {
  int order = 0;
  std::string_view value;

  // FILE for anything outside the known range.
  Destination Effective() const;
  std::string_view ToJSON() const { return Effective().value; }

  friend bool operator==(const Destination& a, const Destination& b) { return a.order == b.order; }
};

inline constexpr Destination kFile{1, "\"FILE\""};
inline constexpr Destination kStdout{2, "\"STDOUT\""};
inline constexpr Destination kStderr{3, "\"STDERR\""};
inline constexpr Destination kDiscard{4, "\"DISCARD\""};

// Like LogLevelFromJSON; anything unknown gives FILE.
Destination DestinationFromJSON(std::string_view rawToken);

// "JSON" (exactly) selects the JSON form; anything else the text form.
using LogFormat = std::string;
inline constexpr std::string_view kFormatJSON = "JSON";
inline constexpr std::string_view kFormatText = "Text";

}  // namespace vmwp::logger
