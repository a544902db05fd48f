/*
 * Clears the way for a bind, which fails when the path already exists, by checking what is there
 * before unlinking it.
 */
#include "netutil/socket_file.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vmwp::netutil {

runtime::Error RemoveStaleSocket(std::string_view path) {
  std::string p(path);
  struct stat st {};
  // lstat, unlike stat, does not follow a symbolic link, so a link is judged as a link.
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return runtime::Error();
    return runtime::Error::New("lstat " + p + ": " + std::strerror(errno));
  }
  if (!S_ISSOCK(st.st_mode)) {
    return runtime::Error::New(p + " exists and is not a socket; refusing to replace it");
  }
  // ENOENT here means the file went away after lstat, which is the result wanted.
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
    return runtime::Error::New("unlink " + p + ": " + std::strerror(errno));
  }
  return runtime::Error();
}

}  // namespace vmwp::netutil
