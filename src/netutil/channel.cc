/*
 * Turns a channel name into a socket path by text checks alone, without touching the file system.
 * For example, \\.\pipe\core becomes /tmp/core.
 */
#include "netutil/channel.h"

namespace vmwp::netutil {

namespace {
constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";
constexpr std::string_view kSocketDir = "/tmp/";
}  // namespace

runtime::Result<std::string> ChannelSocketPath(std::string_view name) {
  if (name.empty()) return runtime::Error::New("empty channel name");
  // Checked before the two forms part, so it covers plain paths too; a C path call would stop at
  // the NUL.
  if (name.find('\0') != std::string_view::npos) {
    return runtime::Error::New("channel name holds a NUL byte");
  }
  if (!name.starts_with(kPipePrefix)) return std::string(name);
  std::string_view pipe = name.substr(kPipePrefix.size());
  // What passes is a single directory entry.
  if (pipe.empty() || pipe == "." || pipe == ".." || pipe.find('/') != std::string_view::npos) {
    return runtime::Error::New("invalid pipe name \"" + std::string(name) + "\"");
  }
  return std::string(kSocketDir) + std::string(pipe);
}

}  // namespace vmwp::netutil
