/*
 * Builds the responses the route handlers return; ErrorAnswer goes through JsonAnswer, so failures
 * carry the same content type, and then adds the error text as a header.
 */
#include "server/json_answer.h"

#include "json/record.h"
#include "protocol/header_keys.h"

namespace vmwp::server {
namespace {

struct ErrorBody {
  std::string Error;
  static const json::Record<ErrorBody>& JsonRecord() {
    static const json::Record<ErrorBody> r(json::Field("error", &ErrorBody::Error));
    return r;
  }
};

}  // namespace

protocol::ResponseResult JsonAnswer(protocol::ResponseStatus status, std::string json) {
  protocol::ResponseResult out;
  out.response.status = status;
  out.response.headers.SetKeyValue(protocol::kContentType, "application/json");
  out.response.body = std::move(json);
  return out;
}

protocol::ResponseResult ErrorAnswer(protocol::ResponseStatus status, const runtime::Error& err) {
  // Encoding the error can itself fail; the fixed literal then keeps the body valid JSON, while
  // the header still gets the original text.
  auto body = json::Marshal(ErrorBody{err.Text()});
  protocol::ResponseResult out =
      JsonAnswer(status, body.ok() ? *body : std::string(R"({"error":"unprintable error"})"));
  out.response.headers.SetKeyValue(protocol::kPluginErrorCode, err.Text());
  return out;
}

}  // namespace vmwp::server
