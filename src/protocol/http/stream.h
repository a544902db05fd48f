// A connected byte stream, split into its reading and writing halves so that
// code needing only one half says so.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::protocol::http {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `n` bytes into `buf`. Returns the count read; 0 means the
  // peer has finished sending (end of stream). Blocks at most as long as the
  // implementation's read time-out.
  virtual runtime::Result<size_t> Read(char* buf, size_t n) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or fails.
  virtual runtime::Error Write(std::string_view data) = 0;
};

class Stream : public Reader, public Writer {};

}  // namespace vmwp::protocol::http
