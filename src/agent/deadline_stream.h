// A byte stream over a connected socket where all reads and writes together
// must finish by one point in time. A per-read time-out alone would let a
// peer that trickles one byte at a time hold a caller for as long as it
// likes; a deadline bounds the whole exchange.
#pragma once

#include <chrono>

#include "netutil/unique_fd.h"
#include "protocol/http/stream.h"

namespace vmwp::agent {

class DeadlineStream final : public protocol::http::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineStream(netutil::UniqueFd fd, Clock::time_point deadline)
      : fd_(std::move(fd)), deadline_(deadline) {}

  // Fails with "read: i/o timeout" once the deadline has passed.
  runtime::Result<size_t> Read(char* buf, size_t n) override;
  // Fails with "write: i/o timeout" once the deadline has passed; a peer
  // that went away is an error, never a SIGPIPE.
  runtime::Error Write(std::string_view data) override;

  // Moves the deadline, e.g. to give an answer its own time after a request
  // was read within the reading limit.
  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  int fd() const { return fd_.get(); }
  // Bytes the peer was handed so far: zero after a failed write means that
  // nothing of it left this process.
  size_t bytes_written() const { return written_; }
  // Gives the connection back, e.g. to keep it for another exchange; the
  // stream is closed afterwards.
  netutil::UniqueFd Release() { return std::move(fd_); }

 private:
  netutil::UniqueFd fd_;
  Clock::time_point deadline_;
  size_t written_ = 0;
};

}  // namespace vmwp::agent
