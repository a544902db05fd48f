/*
 * Serves an in-memory string in pieces, advancing a position until Read returns 0 at the end.
 */
#include "protocol/http/string_reader.h"

#include <algorithm>
#include <cstring>

namespace vmwp::protocol::http {

// A chunk limit of 0 is raised to 1, since Read would otherwise signal end of stream with data
// left.
StringReader::StringReader(std::string data, size_t max_chunk)
    : data_(std::move(data)), max_chunk_(std::max<size_t>(max_chunk, 1)) {}

runtime::Result<size_t> StringReader::Read(char* buf, size_t n) {
  size_t k = std::min({n, data_.size() - pos_, max_chunk_});
  if (k > 0) std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

}  // namespace vmwp::protocol::http
