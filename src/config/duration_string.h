// Duration text as the configuration file writes it ("10s", "1.5h"). The
// text is kept as written; each user converts it when it needs a duration
// and falls back to its own default when the text does not parse, so a bad
// value never stops the plugin from loading.
#pragma once

#include <chrono>
#include <string>

#include "json/record.h"
#include "runtime/error.h"

namespace vmwp::config {

class DurationString {
 public:
  DurationString() = default;
  DurationString(std::string text) : text_(std::move(text)) {}  // NOLINT
  DurationString(const char* text) : text_(text) {}             // NOLINT

  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }

  // The parsed duration, or the parse error (an empty text is an error).
  runtime::Result<std::chrono::nanoseconds> Duration() const;
  // The parsed duration, or `fallback` when the text does not parse.
  std::chrono::nanoseconds DurationDefault(std::chrono::nanoseconds fallback) const;
  // The parsed duration when it is longer than zero, else `fallback`: for
  // periods and waits, where zero or less would turn a loop into a busy one.
  std::chrono::nanoseconds PositiveOr(std::chrono::nanoseconds fallback) const;

  friend bool operator==(const DurationString&, const DurationString&) = default;

 private:
  std::string text_;
};

}  // namespace vmwp::config

namespace vmwp::json {

// Read and written as a plain JSON string.
template <>
struct Codec<config::DurationString> {
  static constexpr const char* kName = "DurationString";
  static void Write(Writer& w, const config::DurationString& v) { w.String(v.str()); }
  static runtime::Error Read(const Value& v, config::DurationString& out) {
    std::string s = out.str();
    if (runtime::Error err = Codec<std::string>::Read(v, s)) return TypeError(v, kName);
    out = config::DurationString(std::move(s));
    return {};
  }
  static bool IsEmpty(const config::DurationString& v) { return v.empty(); }
};

}  // namespace vmwp::json
