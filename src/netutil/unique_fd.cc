/*
 * Closes the old descriptor before storing the new one, skipping negative values and a reset to
 * the descriptor already held, which would otherwise be stored closed.
 */
#include "netutil/unique_fd.h"

#include <unistd.h>

namespace vmwp::netutil {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace vmwp::netutil
