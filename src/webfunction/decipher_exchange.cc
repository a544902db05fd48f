#include "webfunction/decipher_exchange.h"

#include <cstdio>

#include "agent/deadline_stream.h"
#include "netutil/peer_cred.h"
#include "netutil/unix_dial.h"
#include "protocol/header_keys.h"
#include "protocol/http/client_http.h"
#include "protocol/http/response_deserialize.h"
#include "protocol/request.h"
#include "runtime/sprintf.h"

namespace vmwp::webfunction {

protocol::ResponseResult sendToAgentCore(std::string_view body, std::string_view socketPath,
                                         std::string_view requestPath, std::string_view txid,
                                         const ExchangeOptions& options) {
  auto conn = netutil::DialUnix(socketPath, options.connect_timeout);
  if (!conn.ok()) {
    std::string line = runtime::Sprintf("Error Dialing %+v\n", conn.error());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return {protocol::Response{}, conn.error()};
  }
  if (auto err = netutil::CheckPeerUser(conn->get(), options.peer_uid)) {
    return {protocol::Response{},
            runtime::Wrap(err, "untrusted decipher service on " + std::string(socketPath))};
  }
  // The connection closes with the stream on every path out of here.
  agent::DeadlineStream stream(std::move(conn).value(),
                               agent::DeadlineStream::Clock::now() + options.io_timeout);
  protocol::Request req;
  req.path = std::string(requestPath);
  req.headers.SetKeyValue(protocol::kRequestID, std::string(txid));
  req.body = std::string(body);
  protocol::http::clientHTTP client(stream, stream);
  if (auto err = client.SendRequest(req)) return {protocol::Response{}, err};
  protocol::http::ReadLimits limits;
  limits.max_body_bytes = options.max_answer_bytes;
  return protocol::http::responseDeserializeRaw(stream, limits);
}

}  // namespace vmwp::webfunction
