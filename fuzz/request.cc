// libFuzzer entry: arbitrary bytes as what the agent core sends the request
// server on one connection, read as the server reads it: head, body, then the
// protocol form.
//
// Input: byte 0 slices the stream (1..32 bytes per read), the rest is the
// stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/http/buffered_reader.h"
#include "protocol/http/string_reader.h"
#include "server/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vmwp;
  if (size == 0) return 0;
  protocol::http::StringReader source(
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1), 1 + data[0] % 32);
  // Small buffers and limits, so that the limit paths are reached by small
  // inputs.
  protocol::http::BufferedReader reader(source, 64);
  const server::RequestLimits limits{.max_header_bytes = 2048, .max_body_bytes = 4096};
  server::ReadFailure failure;

  auto head = server::ReadRequestHead(reader, limits, &failure);
  if (!head.ok()) {
    if (failure.status != 0 && failure.status != 400 && failure.status != 413 &&
        failure.status != 501) {
      __builtin_trap();
    }
    return 0;
  }
  if (head->content_length > limits.max_body_bytes) __builtin_trap();
  auto body = server::ReadRequestBody(reader, *head, limits, &failure);
  if (!body.ok()) return 0;
  // A body never holds more than the limit allows, nor more than arrived.
  if (body->size() > limits.max_body_bytes || body->size() > size) __builtin_trap();
  auto req = server::ToRequest(*head, std::move(body).value());
  if (!req.ok()) (void)req.error().Text();
  return 0;
}
