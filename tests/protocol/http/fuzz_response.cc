// libFuzzer entry: arbitrary bytes as a peer's answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/http/response_deserialize.h"
#include "protocol/http/string_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vmwp::protocol::http;
  if (size == 0) return 0;
  // The first byte picks how the input is sliced, so short reads are fuzzed.
  StringReader reader(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                      1 + data[0] % 32);
  ReadLimits limits{.max_header_bytes = 8192, .max_body_bytes = 1 << 20};
  auto got = responseDeserializeRaw(reader, limits);
  if (got.ok() && got.response.body->size() > size) __builtin_trap();
  return 0;
}
