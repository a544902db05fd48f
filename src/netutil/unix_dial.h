// Connecting to a Unix-domain stream socket within a time limit.
#pragma once

#include <chrono>
#include <string_view>

#include "netutil/unique_fd.h"
#include "runtime/error.h"

namespace vmwp::netutil {

// Connects to the socket at `path`. A listener whose backlog is full is
// retried until `timeout` has passed; a missing or refusing socket fails at
// once. Errors read "dial unix PATH: connect: CAUSE" or
// "dial unix PATH: i/o timeout". The descriptor is blocking and
// close-on-exec.
runtime::Result<UniqueFd> DialUnix(std::string_view path, std::chrono::milliseconds timeout);

}  // namespace vmwp::netutil
