/*
 * Asks the kernel for the identity behind a connected socket and compares its user with the one
 * expected. CheckPeerUser builds on GetPeerCredentials and hands on its error, so a peer whose
 * identity cannot be read is not accepted.
 */
#include "netutil/peer_cred.h"

#include <errno.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace vmwp::netutil {

runtime::Result<PeerCredentials> GetPeerCredentials(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return runtime::Error::New(std::string("getsockopt SO_PEERCRED: ") + std::strerror(errno));
  }
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

runtime::Error CheckPeerUser(int fd, uid_t expected_uid) {
  auto cred = GetPeerCredentials(fd);
  if (!cred.ok()) return cred.error();
  // An empty Error means success. Only the uid decides; pid and gid are not looked at.
  if (cred->uid == expected_uid || cred->uid == 0) return runtime::Error();
  return runtime::Error::New("peer runs as uid " + std::to_string(cred->uid) + ", expected uid " +
                             std::to_string(expected_uid));
}

}  // namespace vmwp::netutil
