/*
 * Rewrites a response in place as an error answer, overwriting its status and error headers.
 */
#include "protocol/response.h"

#include "protocol/base64.h"
#include "protocol/header_keys.h"

namespace vmwp::protocol {

void Response::SetError(ResponseStatus new_status, const runtime::Error& error) {
  status = new_status;
  if (!error) {
    headers.SetKeyValue(kPluginErrorCode, std::string(kPluginErrorCode));
    return;
  }
  headers.SetKeyValue(kPluginErrorCode, error.Text());
  headers.SetKeyValue(kContentType, "text/plain");
  std::string text = error.Detailed(false);
  // The old body must be encoded before the assignment below replaces it; an empty one still gets
  // the heading.
  if (body) {
    text += "\nContent (Base64 Encoded):\n";
    text += EncodeBase64(*body);
  }
  body = std::move(text);
}

}  // namespace vmwp::protocol
