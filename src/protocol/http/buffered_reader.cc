/*
 * Serves reads from one block fetched from the source. The unread bytes lie between begin_ and
 * end_, and Read and ReadLine both consume them from the front, so the two can be mixed without
 * losing data. ReadFull is built on Read.
 */
#include "protocol/http/buffered_reader.h"

#include <algorithm>
#include <cstring>

namespace vmwp::protocol::http {

// buf_ is sized from size_, so size_ must stay declared before it. Sizes below 16 are raised to
// 16.
BufferedReader::BufferedReader(Reader& source, size_t size)
    : source_(source), size_(std::max<size_t>(size, 16)), buf_(new char[size_]) {}

// Drops whatever is buffered, so call it only when begin_ equals end_. On an error the buffer
// stays empty.
runtime::Result<bool> BufferedReader::Fill() {
  begin_ = end_ = 0;
  auto got = source_.Read(buf_.get(), size_);
  if (!got.ok()) return got.error();
  end_ = *got;
  return end_ > 0;
}

// May return fewer than `n` bytes, since it hands out what is buffered without fetching more. For
// a non-zero `n`, 0 means end of stream.
runtime::Result<size_t> BufferedReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  if (begin_ == end_) {
    // Large reads bypass the buffer rather than copying twice.
    if (n >= size_) return source_.Read(buf, n);
    auto more = Fill();
    if (!more.ok()) return more.error();
    if (!*more) return size_t{0};
  }
  size_t k = std::min(n, end_ - begin_);
  std::memcpy(buf, buf_.get() + begin_, k);
  begin_ += k;
  return k;
}

runtime::Result<std::string> BufferedReader::ReadLine(size_t max, const char* too_long) {
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      auto more = Fill();
      if (!more.ok()) return more.error();
      // A partly read line turns a plain end into an unexpected one.
      if (!*more) return runtime::Error::New(line.empty() ? kEOF : kUnexpectedEOF);
    }
    const char* start = buf_.get() + begin_;
    size_t avail = end_ - begin_;
    const void* nl = std::memchr(start, '\n', avail);
    // Takes up to and including the newline, or the whole buffer if there is none yet.
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : avail;
    // Tested before appending, so `line` never grows past `max`.
    if (line.size() + take > max) return runtime::Error::New(too_long);
    line.append(start, take);
    begin_ += take;
    if (nl) break;
  }
  // The last byte is the newline here; at most one '\r' before it goes too.
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

runtime::Error BufferedReader::ReadFull(size_t n, std::string& out) {
  char tmp[8192];
  while (n > 0) {
    // Capped at what is still due, so bytes after the `n` wanted stay unread for the next call.
    auto got = Read(tmp, std::min(n, sizeof tmp));
    if (!got.ok()) return got.error();
    if (*got == 0) return runtime::Error::New(kUnexpectedEOF);
    out.append(tmp, *got);
    n -= *got;
  }
  return runtime::Error();
}

}  // namespace vmwp::protocol::http
