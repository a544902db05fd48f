// An answer to a message: headers, an optional body, a status code with the
// meanings of HTTP status codes, and the transaction identifier it carried.
#pragma once

#include <optional>
#include <string>

#include "protocol/headers.h"
#include "runtime/error.h"

namespace vmwp::protocol {

using ResponseStatus = int;

struct Response {
  Headers headers;
  // Absent and empty are different answers: an absent body was never sent.
  std::optional<std::string> body;
  ResponseStatus status = 0;
  std::string transaction_id;

  // Turns the response into an error answer. With an error, the body becomes
  // the error's detailed form and any earlier body is kept, Base64-encoded,
  // after it so that nothing the handler produced is lost. Without an error,
  // only the status and the error-code marker change.
  void SetError(ResponseStatus status, const runtime::Error& error);

  friend bool operator==(const Response&, const Response&) = default;
};

// A response together with the error that cut it short. Readers return both
// because a partly read answer is still worth showing to a caller.
struct ResponseResult {
  Response response;
  runtime::Error error;

  bool ok() const { return !error; }
};

}  // namespace vmwp::protocol
