/*
 * Shortens a source location to the caller text shown in log entries.
 */
#include "logger/entry.h"

namespace vmwp::logger {

std::string CallerText(const std::source_location& location) {
  std::string_view file = location.file_name() ? location.file_name() : "";
  if (file.empty() || location.line() == 0) return "????:0";
  // Keep the last directory: "runtime/chan.cc" says more than "chan.cc".
  std::size_t slash = file.rfind('/');
  // "/src/runtime/chan.cc" becomes "runtime/chan.cc". A slash at index 0 is excluded because slash
  // - 1 would wrap around.
  if (slash != std::string_view::npos && slash > 0) {
    std::size_t prev = file.rfind('/', slash - 1);
    if (prev != std::string_view::npos) file.remove_prefix(prev + 1);
  }
  return std::string(file) + ":" + std::to_string(location.line());
}

}  // namespace vmwp::logger
