/*
 * Serialises a response into one string, with the length computed here from the actual body so
 * that headers set by a handler cannot contradict it.
 */
#include "server/response_writer.h"

#include "protocol/http/header_syntax.h"
#include "runtime/strings.h"

namespace vmwp::server {
namespace {

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 413:
      return "Content Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    // An unlisted status gets an empty phrase; the space after the number is still written.
    default:
      return "";
  }
}

// Names are compared without regard to case; letting a handler's copy through would send the field
// twice or contradict the writer's own.
bool FramingField(std::string_view name) {
  using runtime::EqualFold;
  return EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding") ||
         EqualFold(name, "Connection");
}

}  // namespace

std::string WireResponse(const protocol::Response& response) {
  int status = response.status >= 100 && response.status <= 599 ? response.status : 500;
  // An absent body is treated as empty, giving a Content-Length of 0.
  const std::string& body = response.body ? *response.body : std::string();
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  for (const auto& [name, values] : response.headers.entries()) {
    if (!protocol::http::IsToken(name) || FramingField(name)) continue;
    for (const auto& v : values) {
      // Filtered value by value, so one bad value does not remove the others under the same name.
      if (protocol::http::IsValidFieldValue(v)) out += name + ": " + v + "\r\n";
    }
  }
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace vmwp::server
