// A buffer in front of a Reader, with bounded line reads for parsing
// line-oriented protocol heads.
#pragma once

#include <memory>
#include <string>

#include "protocol/http/stream.h"

namespace vmwp::protocol::http {

// Text of the error when the stream ends inside something that had begun.
inline constexpr const char* kUnexpectedEOF = "unexpected EOF";
// Text of the error when the stream ends before anything was read.
inline constexpr const char* kEOF = "EOF";

class BufferedReader final : public Reader {
 public:
  static constexpr size_t kDefaultSize = 4096;

  // `source` must outlive the reader.
  explicit BufferedReader(Reader& source, size_t size = kDefaultSize);

  runtime::Result<size_t> Read(char* buf, size_t n) override;

  // Reads through the next '\n' and returns the line without "\n" or
  // "\r\n". Fails with "EOF" when the stream ends before any byte, with
  // "unexpected EOF" when it ends inside the line, and with `too_long` once
  // more than `max` bytes (line end included) have arrived without '\n'.
  runtime::Result<std::string> ReadLine(size_t max, const char* too_long);

  // Reads exactly `n` bytes and appends them to `out`. When the stream ends
  // first, what arrived stays in `out` and the error is "unexpected EOF".
  runtime::Error ReadFull(size_t n, std::string& out);

  size_t buffer_size() const { return size_; }
  // Bytes read from the source that no caller has taken yet.
  size_t buffered() const { return end_ - begin_; }

 private:
  // Refills an empty buffer; returns false at end of stream.
  runtime::Result<bool> Fill();

  Reader& source_;
  size_t size_;
  std::unique_ptr<char[]> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace vmwp::protocol::http
