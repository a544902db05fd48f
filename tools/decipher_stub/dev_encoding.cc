/*
 * Adds or checks the prefix and leaves the rest to the Base64 helpers; the prefix is checked
 * first, so a missing prefix and broken Base64 give different error texts.
 */
#include "decipher_stub/dev_encoding.h"

#include "protocol/base64.h"

namespace vmwp::tools {

std::string DevEncode(std::string_view json_text) {
  return std::string(kDevEncodingPrefix) + protocol::EncodeBase64(json_text);
}

runtime::Result<std::string> DevDecode(std::string_view encoded) {
  if (!encoded.starts_with(kDevEncodingPrefix)) {
    return runtime::Error::New("not in the development encoding (no \"dev1:\" prefix)");
  }
  auto plain = protocol::DecodeBase64(encoded.substr(kDevEncodingPrefix.size()));
  if (!plain.ok()) return runtime::Wrap(plain.error(), "development encoding");
  return plain;
}

}  // namespace vmwp::tools
