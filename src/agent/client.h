// The agent core as the plugin sees it: the local agent that started the
// plugin and forwards its messages to the platform. One instance serves the
// whole process (agent/instance.h); every operation is safe to call from
// many tasks at once.
//
// What callers rely on: an error means the message did not reach the agent
// core (its text says so); without an error a Response is always there, and
// its Status decides success (200) or failure.
#pragma once

#include <string>
#include <string_view>

#include "agent/body.h"
#include "protocol/headers.h"
#include "protocol/request.h"
#include "protocol/response.h"
#include "runtime/error.h"

namespace vmwp::agent {

// Text every transport failure carries, so callers and operators can tell a
// message that never arrived from one the agent core refused.
inline constexpr std::string_view kNotReached = "did not reach the agent core";

class Client {
 public:
  virtual ~Client() = default;

  // Kept for callers that ask the agent core to persist their data; the
  // transport delivers every message at once, so the flag changes nothing.
  virtual void DataPersist(bool persist) = 0;
  // Raw bytes as the body, sent as they are.
  virtual runtime::Result<protocol::Response> Send(std::string_view txid, std::string_view path,
                                                   std::string_view raw) = 0;
  virtual runtime::Result<protocol::Response> SendHeartBeatToAgentCore(
      std::string_view txid, std::string_view path, const Body& body,
      const protocol::HeaderMap& headers) = 0;
  virtual runtime::Result<protocol::Response> SendJSON(std::string_view txid, std::string_view path,
                                                       const Body& body) = 0;
  // `body` may be absent (Body()): the message then has no body.
  virtual runtime::Result<protocol::Response> SendJSONWithExtraHeader(
      std::string_view txid, std::string_view path, const Body& body,
      const protocol::HeaderMap& headers) = 0;
  // The request's headers (all values) and body, sent to `path`.
  virtual runtime::Result<protocol::Response> SendRequest(std::string_view txid,
                                                          std::string_view path,
                                                          const protocol::Request& request) = 0;
  // The User-Agent of later messages; empty restores the default.
  virtual void SetUserAgent(std::string userAgent) = 0;
};

}  // namespace vmwp::agent
