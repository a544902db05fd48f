/*
 * Serialises a request head and body into one string. Nothing is checked or escaped here, so the
 * target, names and values must be free of line ends before the call, as CreateHTTPRequest
 * ensures.
 */
#include "protocol/http/http_request.h"

namespace vmwp::protocol::http {

std::string WireForm(const HTTPRequest& request) {
  std::string out;
  out.reserve(256 + request.body.size());
  out += request.method;
  out += ' ';
  out += request.target;
  out += " HTTP/1.1\r\nHost: ";
  out += request.host;
  out += "\r\nUser-Agent: ";
  out += request.user_agent;
  out += "\r\nContent-Length: ";
  out += std::to_string(request.body.size());
  out += "\r\n";
  for (const auto& [name, value] : request.fields) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "\r\n";
  out += request.body;
  return out;
}

}  // namespace vmwp::protocol::http
