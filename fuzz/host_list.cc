// libFuzzer entry: arbitrary bytes as the decipher service's answer, the
// decrypted host list, decoded into host records and printed the way the
// hosts service logs them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "json/value.h"
#include "model/host.h"
#include "runtime/sprintf.h"
#include "util/unmarshal_hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vmwp;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = json::Document::Parse(text);
  if (!doc.ok()) {
    (void)doc.error().Text();
    return 0;
  }
  auto value = std::make_shared<const json::Document>(std::move(doc).value());
  auto hosts = util::UnmarshalHostsData(value);
  if (!hosts.ok()) {
    (void)hosts.error().Text();
    return 0;
  }
  for (const model::Host& h : *hosts) {
    (void)runtime::Sprintf("%+v %s", h, model::MaskedPassword(h));
  }
  return 0;
}
