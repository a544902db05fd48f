// The HTTP/1.1 form of a protocol Response, as the request server sends it.
#pragma once

#include <string>

#include "protocol/response.h"

namespace vmwp::server {

// Status line, the response's headers (every value; names that are not
// tokens and values with line breaks are dropped, framing fields are this
// writer's own), Content-Length, "Connection: close", a blank line and the
// body. A status outside 100..599 is written as 500.
std::string WireResponse(const protocol::Response& response);

}  // namespace vmwp::server
