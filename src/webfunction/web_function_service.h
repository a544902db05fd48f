// The host list: asked of the platform's web function through the agent
// core, answered encrypted, and turned into plain JSON by the local decipher
// service. The hosts service chains GetHostsDetails, DecryptData and
// util::UnmarshalHostsData.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent/client.h"
#include "config/config.h"
#include "json/value.h"
#include "logger/log.h"
#include "runtime/error.h"

namespace vmwp::webfunction {

// Where the decipher service listens and the paths it serves.
struct webfunctionService {
  // Channel name; the socket is SocketDir followed by it.
  std::string Name;
  std::string Handshake;
  std::string Data;
  // The socket path, filled in by each decryption.
  std::string PipeName;
  // Always "/tmp/" in the plugin; tests point it at a private folder.
  std::string SocketDir = "/tmp/";
};

// Whatever JSON the decipher service answered (normally a list of host
// objects); null when there was none or it did not parse.
using DecryptedValue = std::shared_ptr<const json::Document>;

struct DecryptResult {
  DecryptedValue value;
  runtime::Error error;
};

class WebFunctionService {
 public:
  virtual ~WebFunctionService() = default;
  // The encrypted host list, with its JSON-string wrapping stripped.
  virtual runtime::Result<std::string> GetHostsDetails(std::string_view txid, agent::Client& client,
                                                       const config::Config& cfg) = 0;
  // The decipher service's answer to `payload`. A non-200 answer gives the
  // value it carried together with the error "decryption failed".
  virtual DecryptResult DecryptData(std::string_view txid, std::string_view payload) = 0;
};

// Holds no mutable state: every call copies the settings and opens its own
// connections, so the start-up task, the update trigger and a session reset
// may call at the same time.
class serviceImpl final : public WebFunctionService {
 public:
  serviceImpl(std::shared_ptr<logger::Log> log, webfunctionService decipher)
      : Log(std::move(log)), Decipher(std::move(decipher)) {}

  runtime::Result<std::string> GetHostsDetails(std::string_view txid, agent::Client& client,
                                               const config::Config& cfg) override;
  DecryptResult DecryptData(std::string_view txid, std::string_view payload) override;

  const std::shared_ptr<logger::Log> Log;
  const webfunctionService Decipher;
};

}  // namespace vmwp::webfunction
