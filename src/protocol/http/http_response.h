// Reading one HTTP/1.x response from a stream: status line, header fields
// and a body framed by Content-Length, chunking or the end of the stream.
// Every size the peer declares is checked against a limit before memory is
// spent on it, so a broken or hostile peer yields an error, not a crash.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/http/buffered_reader.h"
#include "runtime/error.h"

namespace vmwp::protocol::http {

struct ReadLimits {
  // Status line, header fields and chunk trailers together.
  size_t max_header_bytes = 64 * 1024;
  size_t max_body_bytes = 64 * 1024 * 1024;
};

struct HTTPResponse {
  std::string proto;  // "HTTP/1.1" or "HTTP/1.0"
  int status_code = 0;
  std::string reason;
  // Header fields in arrival order, names in canonical form; a name may
  // repeat.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  // Set when the head was fine but the body could not be read whole; `body`
  // then holds what arrived.
  runtime::Error body_error;
  // The connection may carry another exchange: an HTTP/1.1 answer without
  // "Connection: close" whose body had a known end (a length, chunking or
  // none by status) and was read whole. An HTTP/1.0 answer never keeps it,
  // whatever it declares: the plugin's peers speak HTTP/1.1.
  bool keep_alive = false;
};

// Fails when the head cannot be read or parsed. Body failures are recorded
// in `body_error` so the caller still sees the status and headers.
runtime::Result<HTTPResponse> ReadHTTPResponse(BufferedReader& reader, const ReadLimits& limits);

}  // namespace vmwp::protocol::http
