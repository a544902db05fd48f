// One request to the decipher service over its Unix-domain socket, on a
// connection of its own.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "protocol/response.h"

namespace vmwp::webfunction {

struct ExchangeOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(60)};
  // Request written and answer read, after the connect.
  std::chrono::milliseconds io_timeout{std::chrono::seconds(60)};
  // The service answers with credentials in clear: only root or our own
  // user may be the one listening.
  uid_t peer_uid = ::geteuid();
  // The answer's body: the decrypted host list, which at the most hosts a
  // list may hold (util::kMaxHosts, a few hundred bytes each) stays under
  // 8 MB.
  size_t max_answer_bytes = size_t{16} << 20;
};

// POSTs `body` to `requestPath` with the transaction id as X-Request-Id and
// reads the answer. A connect failure is also printed as "Error Dialing ..."
// on standard output, where the agent core collects its children's output.
protocol::ResponseResult sendToAgentCore(std::string_view body, std::string_view socketPath,
                                         std::string_view requestPath, std::string_view txid,
                                         const ExchangeOptions& options = {});

}  // namespace vmwp::webfunction
