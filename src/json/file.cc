/*
 * Reads and writes whole files through raw descriptors, wrapping a failed open, read, write or
 * close in a PathError. An Fd closes its descriptor on every return path. ErrnoOf gets the system
 * error number back out of an error.
 */
#include "json/file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmwp::json {
namespace {

runtime::Error Fail(const char* op, std::string_view path, int err) {
  return runtime::Error(std::make_shared<PathError>(op, std::string(path), err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close is reported.
  int Close() {
    int rc = ::close(fd_);
    // Cleared even when close fails, so the destructor does not close the descriptor a second
    // time.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

std::string PathError::Text() const {
  // System messages in lower case, the way the rest of the logs write them.
  std::string msg = strerror(errno_);
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = static_cast<char>(msg[0] + 32);
  return op_ + " " + path_ + ": " + msg;
}

int ErrnoOf(const runtime::Error& err) {
  const PathError* p = err.As<PathError>();
  return p ? p->Errno() : 0;
}

runtime::Result<std::string> ReadWholeFile(std::string_view path) {
  std::string p(path);
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  // errno is read as an argument here, before the string copies in Fail or the close in ~Fd can
  // change it.
  if (fd.get() < 0) return Fail("open", path, errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("read", path, errno);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

runtime::Error WriteWholeFile(std::string_view path, std::string_view data) {
  std::string p(path);
  // The old content is gone once this succeeds, so a later failure can leave the file empty or
  // partly written.
  Fd fd(::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return Fail("open", path, errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("write", path, errno);
    // A short write is normal: 100 bytes with 60 taken leaves 40 for the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (fd.Close() != 0) return Fail("close", path, errno);
  return {};
}

}  // namespace vmwp::json
