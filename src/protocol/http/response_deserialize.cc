#include "protocol/http/response_deserialize.h"

#include <optional>

#include "protocol/header_keys.h"
#include "protocol/http/buffered_reader.h"

namespace vmwp::protocol::http {

ResponseResult newResponseFrom(const HTTPResponse& http) {
  ResponseResult out;
  out.response.status = 200;
  out.response.body = http.body;
  if (http.body_error) {
    out.error = http.body_error;
    return out;
  }
  out.response.status = http.status_code;
  for (const auto& [name, value] : http.fields) out.response.headers.AddKeyValue(name, value);
  return out;
}

ResponseResult responseDeserializeRaw(Reader& reader, const ReadLimits& limits, bool* keep_alive) {
  if (keep_alive != nullptr) *keep_alive = false;
  std::optional<BufferedReader> own;
  BufferedReader* buffered = dynamic_cast<BufferedReader*>(&reader);
  if (buffered == nullptr || buffered->buffer_size() < BufferedReader::kDefaultSize) {
    own.emplace(reader);
    buffered = &*own;
  }
  auto http = ReadHTTPResponse(*buffered, limits);
  if (!http.ok()) return ResponseResult{Response{}, http.error()};
  ResponseResult out = newResponseFrom(*http);
  if (out.error) return out;
  if (keep_alive != nullptr) *keep_alive = http->keep_alive && buffered->buffered() == 0;
  out.response.transaction_id = out.response.headers.GetKeyValue(kRequestID);
  return out;
}

}  // namespace vmwp::protocol::http
