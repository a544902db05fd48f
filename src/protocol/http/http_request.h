// An HTTP/1.1 request as it goes on the wire, and its serialisation.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vmwp::protocol::http {

// User-agent sent when the request's headers name none.
inline constexpr const char* kDefaultUserAgent = "vmwp-http-client/1.1";

struct HTTPRequest {
  std::string method = "POST";
  std::string target = "/";
  // Sent as the Host header even when empty: local-socket peers have no host
  // name, and HTTP/1.1 requires the header to be present.
  std::string host;
  std::string user_agent = kDefaultUserAgent;
  // Fields other than Host, User-Agent and Content-Length, in sending order;
  // a name may repeat.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

// Request line, Host, User-Agent, Content-Length, the fields, a blank line
// and the body. The body's length is always known, so it is always framed by
// Content-Length (also when zero) and never chunked.
std::string WireForm(const HTTPRequest& request);

}  // namespace vmwp::protocol::http
