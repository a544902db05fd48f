// Reading one HTTP/1.1 request, as the agent core sends them to the plugin,
// with every size checked before memory is spent on it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/http/buffered_reader.h"
#include "protocol/request.h"
#include "runtime/error.h"

namespace vmwp::server {

struct RequestLimits {
  // Request line and header fields together.
  size_t max_header_bytes = 64 * 1024;
  size_t max_body_bytes = 1024 * 1024;
};

// What went wrong, as the status of the answer that reports it.
struct ReadFailure {
  int status = 0;  // 400, 413 or 501; 0 when the peer left before sending anything
  runtime::Error error;
};

struct RequestHead {
  std::string method;
  std::string target;
  // Field names in canonical form, in arrival order.
  std::vector<std::pair<std::string, std::string>> fields;
  bool chunked = false;
  size_t content_length = 0;
  bool expects_continue = false;
};

// The request line and header fields. Conflicting or malformed framing is a
// 400; a declared body over the limit is a 413 before any of it is read.
runtime::Result<RequestHead> ReadRequestHead(protocol::http::BufferedReader& reader,
                                             const RequestLimits& limits, ReadFailure* failure);

// The body the head announced (none, Content-Length or chunked).
runtime::Result<std::string> ReadRequestBody(protocol::http::BufferedReader& reader,
                                             const RequestHead& head, const RequestLimits& limits,
                                             ReadFailure* failure);

// The protocol form: path without the query, percent-decoded query
// parameters, all header values, and X-Request-Id as transaction id.
runtime::Result<protocol::Request> ToRequest(const RequestHead& head, std::string body);

}  // namespace vmwp::server
