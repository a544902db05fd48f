// The agent-core client over HTTP/1.1 on Unix-domain stream sockets: each
// message is a POST of its path on the plugin-to-core channel.
//
// A connection whose answer leaves it open (HTTP/1.1 keep-alive) is kept for
// the next message. A cycle hands over a message per host and kind, about
// thirteen per host, and a connect, the peer check, the agent core's accept
// and the two closes cost more than the message itself. The peer is checked on every
// new connection. A message is never sent twice: a POST is not idempotent,
// so a kept connection that fails is retried on a fresh one only when not a
// byte of the message was written to it; once it was, the failure is the
// message's, as on a fresh connection.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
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
  // Connections kept between messages, at most this many: a cycle's
  // senders collect up to sixteen hosts at once, beside the heartbeats, but
  // spend most of their time on the vCenter, so only a few hand a message
  // over at the same moment; a sender that finds none idle dials, and what
  // is more than this many goes when its message is answered. Eight held
  // a cycle of 100 hosts to about fifteen connections, all at its start.
  // 0 keeps none (one connection per message).
  std::size_t max_idle_connections = 8;
  // How long a kept connection may wait for its next message. Below the
  // idle time-outs servers commonly use (5 s and more), so that the agent
  // core does not close a connection just as a message goes out on it.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(3)};
};

// A client for the channel, a name "\\.\pipe\NAME" (the socket /tmp/NAME)
// or a socket path. Nothing is dialled until the first message.
runtime::Result<std::shared_ptr<Client>> NewClient(std::string_view channel,
                                                   ClientOptions options = {});

}  // namespace vmwp::agent
