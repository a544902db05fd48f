// Channel names as the agent core hands them out, mapped to socket paths.
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::netutil {

// A name of the form \\.\pipe\NAME (a Windows pipe name, which the agent
// core uses on every platform) maps to /tmp/NAME; any other name already is
// a socket path and is returned unchanged. Fails for an empty name and for a
// pipe NAME that is empty, "." or "..", or holds '/' or NUL, which would
// reach outside /tmp.
runtime::Result<std::string> ChannelSocketPath(std::string_view name);

}  // namespace vmwp::netutil
