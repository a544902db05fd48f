// Preparing the file-system name of a listening Unix-domain socket.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "runtime/error.h"

namespace vmwp::netutil {

// The umask under which a listener binds, so its socket file is created
// with mode 0600 atomically rather than being loosened and then fixed.
inline constexpr mode_t kPrivateSocketUmask = 0177;

// Removes a socket file left behind by an earlier listener. Nothing there is
// fine; a socket is unlinked; anything else (a regular file, a directory, a
// symbolic link, even one pointing at a socket) is refused and left alone,
// because it is not ours to delete.
runtime::Error RemoveStaleSocket(std::string_view path);

}  // namespace vmwp::netutil
