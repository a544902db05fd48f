// The chunked transfer coding (RFC 9112 section 7.1), decoding side.
#pragma once

#include <string>

#include "protocol/http/buffered_reader.h"
#include "runtime/error.h"

namespace vmwp::protocol::http {

// Appends the decoded body to `out` and consumes the trailer section.
// `max_body` caps the decoded size and `max_trailer` the trailer bytes. On
// failure `out` holds the data of the complete chunks read so far.
runtime::Error ReadChunkedBody(BufferedReader& reader, size_t max_body, size_t max_trailer,
                               std::string& out);

}  // namespace vmwp::protocol::http
