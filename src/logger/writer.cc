#include "logger/writer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace vmwp::logger {
namespace {

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}

  runtime::Error Write(std::string_view data) override {
    // One call for the whole entry; the loop only continues after a short
    // write (a full pipe), which the kernel cannot interleave mid-entry for
    // entries up to PIPE_BUF anyway.
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return runtime::Error::New(std::string("write: ") + strerror(errno));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

class NullWriter final : public Writer {
 public:
  runtime::Error Write(std::string_view) override { return {}; }
};

}  // namespace

std::shared_ptr<Writer> StdoutWriter() {
  return std::make_shared<FdWriter>(STDOUT_FILENO);
}
std::shared_ptr<Writer> StderrWriter() {
  return std::make_shared<FdWriter>(STDERR_FILENO);
}
std::shared_ptr<Writer> DiscardWriter() {
  return std::make_shared<NullWriter>();
}

}  // namespace vmwp::logger
