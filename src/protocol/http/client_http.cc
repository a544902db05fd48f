#include "protocol/http/client_http.h"

#include "protocol/http/header_syntax.h"
#include "runtime/strings.h"

namespace vmwp::protocol::http {
namespace {

bool IsValidTarget(std::string_view target) {
  if (target.empty() || target.front() != '/') return false;
  // Unsigned, so bytes from 0x80 up compare above the space and pass; a signed char would make
  // them negative.
  for (unsigned char c : target) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

runtime::Result<HTTPRequest> BuildHTTPRequest(const Request& request) {
  HTTPRequest out;
  out.target = request.path.empty() ? "/" : request.path;
  if (!IsValidTarget(out.target)) {
    return runtime::Error::New("http: invalid request path \"" + request.path + "\"");
  }
  for (const auto& [key, values] : request.headers.entries()) {
    if (!IsToken(key))
      return runtime::Error::New("http: invalid header field name \"" + key + "\"");
    for (const auto& value : values) {
      if (!IsValidFieldValue(value)) {
        return runtime::Error::New("http: invalid header field value for \"" + key + "\"");
      }
    }
    if (runtime::EqualFold(key, "Host") || runtime::EqualFold(key, "Content-Length") ||
        runtime::EqualFold(key, "Transfer-Encoding")) {
      continue;
    }
    if (runtime::EqualFold(key, "User-Agent")) {
      if (!values.empty()) out.user_agent = values.front();
      continue;
    }
    for (const auto& value : values) out.fields.emplace_back(key, value);
  }
  if (request.body) out.body = *request.body;
  return out;
}

runtime::Result<HTTPRequest> clientHTTP::CreateHTTPRequest(const Request& request) const {
  return BuildHTTPRequest(request);
}

runtime::Error clientHTTP::SendRequest(const Request& request) {
  auto http = CreateHTTPRequest(request);
  if (!http.ok()) return http.error();
  return writer_.Write(WireForm(*http));
}

}  // namespace vmwp::protocol::http
