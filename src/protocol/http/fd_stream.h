// A Stream over a connected socket or pipe file descriptor, with a time-out
// on every read and write so that a silent peer cannot hold a caller forever.
#pragma once

#include <chrono>

#include "protocol/http/stream.h"

namespace vmwp::protocol::http {

struct StreamTimeouts {
  std::chrono::milliseconds read{std::chrono::seconds(60)};
  std::chrono::milliseconds write{std::chrono::seconds(60)};
};

class FdStream final : public Stream {
 public:
  // Takes ownership of `fd`; it is closed when the stream is destroyed.
  FdStream(int fd, StreamTimeouts timeouts);
  ~FdStream() override;

  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  runtime::Result<size_t> Read(char* buf, size_t n) override;
  runtime::Error Write(std::string_view data) override;

  // Closes the descriptor now; later reads and writes fail.
  runtime::Error Close();
  int fd() const { return fd_; }

 private:
  int fd_;
  StreamTimeouts timeouts_;
};

}  // namespace vmwp::protocol::http
