// Who is at the other end of a connected Unix-domain socket, as the kernel
// recorded it at connect time (it cannot be forged by the peer).
#pragma once

#include <sys/types.h>

#include "runtime/error.h"

namespace vmwp::netutil {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

runtime::Result<PeerCredentials> GetPeerCredentials(int fd);

// Succeeds when the peer runs as `expected_uid` or as root; anyone else
// could be a local user impersonating the service on a world-writable path.
runtime::Error CheckPeerUser(int fd, uid_t expected_uid);

}  // namespace vmwp::netutil
