#include "runtime/sprintf.h"
#include "webfunction/decipher_exchange.h"
#include "webfunction/web_function_service.h"

namespace vmwp::webfunction {
namespace {

// The parser's error without the text it quotes: the body it failed on is
// the decrypted host list, passwords included, and must not reach the log.
// Position and kind of the fault are kept.
runtime::Error WithoutQuotedInput(const runtime::Error& err) {
  std::string text = err.Text();
  if (size_t at = text.find("; last read"); at != std::string::npos) text.resize(at);
  return runtime::Error::New(std::move(text));
}

}  // namespace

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
  const std::string& body = data.response.body.has_value() ? *data.response.body : std::string();
  if (!body.empty()) {
    auto doc = json::Document::Parse(body);
    if (doc.ok()) {
      value = std::make_shared<const json::Document>(std::move(doc).value());
    } else {
      Log->Error(txid, "ERROR-UNMARSHAL", "%+v", WithoutQuotedInput(doc.error()));
    }
  }
  if (data.response.status != 200) {
    return {std::move(value), runtime::Error::New("decryption failed")};
  }
  return {std::move(value), runtime::Error()};
}

}  // namespace vmwp::webfunction
