// Turning an HTTP/1.1 answer read from a stream into a protocol Response.
#pragma once

#include "protocol/http/http_response.h"
#include "protocol/http/stream.h"
#include "protocol/response.h"

namespace vmwp::protocol::http {

// Reads one response from `reader`. A reader that already is a
// BufferedReader with at least the default buffer is used as is, so bytes it
// has buffered are not lost; any other is wrapped for this one read (bytes
// past the response may then be consumed with it). The response's
// transaction identifier is its first X-Request-Id value (empty when
// absent). Head failures give an empty response with the error; a body that
// cannot be read whole gives the partly built response with the error.
// With `keep_alive`, it is set to whether the connection may carry another
// exchange (HTTPResponse::keep_alive) and no byte past the answer arrived:
// a peer that sent more than it was asked for cannot be trusted to frame
// the next answer.
ResponseResult responseDeserializeRaw(Reader& reader, const ReadLimits& limits = {},
                                      bool* keep_alive = nullptr);

// Status 200 and empty headers first; then the body (on a body failure the
// response built so far is returned with the error), the status code, and
// every header field with all its values in arrival order.
ResponseResult newResponseFrom(const HTTPResponse& http);

}  // namespace vmwp::protocol::http
