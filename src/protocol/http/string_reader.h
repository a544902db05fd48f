// A Reader over bytes held in memory: fixtures, fuzzing and replay of
// recorded answers go through the same parser as live sockets.
#pragma once

#include <string>

#include "protocol/http/stream.h"

namespace vmwp::protocol::http {

class StringReader final : public Reader {
 public:
  // `max_chunk` limits how many bytes one Read returns, so callers can check
  // that a parser copes with data arriving in small pieces.
  explicit StringReader(std::string data, size_t max_chunk = SIZE_MAX);

  runtime::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t max_chunk_;
};

}  // namespace vmwp::protocol::http
