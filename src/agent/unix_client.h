// The agent-core client over HTTP/1.1 on Unix-domain stream sockets: each
// message is a POST of its path on the plugin-to-core channel.
//
// One connection per message. Local connects cost microseconds, so a pool
// would save nothing worth its state: with a fresh connection no sender ever
// waits for another, an agent core that restarted is simply dialled again,
// and the peer is checked on every message.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "agent/client.h"
#include "protocol/http/http_response.h"

namespace vmwp::agent {

struct ClientOptions {
  // Limit for the connect alone.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // Limit for one whole message: connect, request and complete answer.
  std::chrono::milliseconds exchange_timeout{std::chrono::seconds(60)};
  // The agent core must run as this user or as root; anyone else could have
  // put a socket at a path in /tmp to collect the plugin's data.
  uid_t peer_uid = ::geteuid();
  protocol::http::ReadLimits limits;
};

// A client for the channel, a name "\\.\pipe\NAME" (the socket /tmp/NAME)
// or a socket path. Nothing is dialled until the first message.
runtime::Result<std::shared_ptr<Client>> NewClient(std::string_view channel,
                                                   ClientOptions options = {});

}  // namespace vmwp::agent
