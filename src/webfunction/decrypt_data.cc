/*
 * Decrypts a payload in two exchanges with the decipher service, each on its own connection: a
 * handshake with an empty body, then the payload. The second is sent only after the handshake
 * answered 200, and its body is parsed as JSON into a shared document.
 */
#include "runtime/sprintf.h"
#include "webfunction/decipher_exchange.h"
#include "webfunction/web_function_service.h"

namespace vmwp::webfunction {

DecryptResult serviceImpl::DecryptData(std::string_view txid, std::string_view payload) {
  webfunctionService d = Decipher;
  d.PipeName = d.SocketDir + d.Name;

  protocol::ResponseResult hs = sendToAgentCore("", d.PipeName, d.Handshake, txid);
  if (hs.error) {
    Log->Error(logger::kNoTxid, "handshake error: ", "Handshake failed. Err: %v", hs.error);
    return {nullptr, hs.error};
  }
  if (hs.response.status != 200) {
    Log->Error(logger::kNoTxid, "handshake error: ", "Handshake response code %d. Quitting",
               hs.response.status);
    return {nullptr, runtime::Errorf("Handshake response code %d. Quitting", hs.response.status)};
  }

  protocol::ResponseResult data = sendToAgentCore(payload, d.PipeName, d.Data, txid);
  if (data.error) return {nullptr, data.error};

  DecryptedValue value;
  // The conditional yields a temporary string, which the const reference keeps alive until the
  // function returns.
  const std::string& body = data.response.body.has_value() ? *data.response.body : std::string();
  if (!body.empty()) {
    auto doc = json::Document::Parse(body);
    if (doc.ok()) {
      value = std::make_shared<const json::Document>(std::move(doc).value());
    } else {
      // The parser's error quotes none of the body (the decrypted host list).
      Log->Error(txid, "ERROR-UNMARSHAL", "%+v", doc.error());
    }
  }
  // A 200 whose body is empty or does not parse passes this test and gives a null value without an
  // error.
  if (data.response.status != 200) {
    return {std::move(value), runtime::Error::New("decryption failed")};
  }
  return {std::move(value), runtime::Error()};
}

}  // namespace vmwp::webfunction
