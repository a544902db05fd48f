#include "agent/unix_client.h"

#include <algorithm>
#include <mutex>

#include "agent/deadline_stream.h"
#include "agent/idle_connections.h"
#include "netutil/channel.h"
#include "netutil/peer_cred.h"
#include "netutil/unix_dial.h"
#include "protocol/header_keys.h"
#include "protocol/http/buffered_reader.h"
#include "protocol/http/client_http.h"
#include "protocol/http/response_deserialize.h"
#include "runtime/sprintf.h"

namespace vmwp::agent {
namespace {

constexpr std::string_view kJSONContentType = "application/json";

class unixClient final : public Client {
 public:
  unixClient(std::string socket, ClientOptions options)
      : socket_(std::move(socket)),
        options_(options),
        idle_(options.max_idle_connections, options.idle_limit) {}

  void DataPersist(bool persist) override {
    std::lock_guard lock(mu_);
    persist_ = persist;
  }

  runtime::Result<protocol::Response> Send(std::string_view txid, std::string_view path,
                                           std::string_view raw) override {
    // Raw bytes go out without a Content-Type, since nothing here knows their format.
    protocol::Request req;
    req.body = std::string(raw);
    return Exchange(txid, path, std::move(req));
  }

  runtime::Result<protocol::Response> SendHeartBeatToAgentCore(
      std::string_view txid, std::string_view path, const Body& body,
      const protocol::HeaderMap& headers) override {
    return SendJSONWithExtraHeader(txid, path, body, headers);
  }

  runtime::Result<protocol::Response> SendJSON(std::string_view txid, std::string_view path,
                                               const Body& body) override {
    return SendJSONWithExtraHeader(txid, path, body, {});
  }

  runtime::Result<protocol::Response> SendJSONWithExtraHeader(
      std::string_view txid, std::string_view path, const Body& body,
      const protocol::HeaderMap& headers) override {
    protocol::Request req;
    for (const auto& [key, value] : headers) req.headers.SetKeyValue(key, value);
    if (body.present()) {
      std::string text;
      // Encoding happens before dialing, so a value that cannot be encoded fails without opening a
      // connection.
      if (auto err = body.EncodeTo(&text)) {
        return Failed(path, runtime::Wrap(err, "encoding the body"));
      }
      req.body = std::move(text);
      req.headers.SetKeyValue(protocol::kContentType, std::string(kJSONContentType));
    }
    return Exchange(txid, path, std::move(req));
  }

  runtime::Result<protocol::Response> SendRequest(std::string_view txid, std::string_view path,
                                                  const protocol::Request& request) override {
    // Only headers and body are carried over; path and transaction id come from the arguments.
    protocol::Request req;
    req.headers = request.headers;
    req.body = request.body;
    return Exchange(txid, path, std::move(req));
  }

  void SetUserAgent(std::string userAgent) override {
    std::lock_guard lock(mu_);
    user_agent_ = std::move(userAgent);
  }

 private:
  static runtime::Error Failed(std::string_view path, const runtime::Error& cause) {
    return runtime::Wrap(cause, runtime::Sprintf("message to %s %s", path, kNotReached));
  }

  runtime::Result<protocol::Response> Exchange(std::string_view txid, std::string_view path,
                                               protocol::Request req) {
    const auto deadline = DeadlineStream::Clock::now() + options_.exchange_timeout;
    req.path = std::string(path);
    req.transaction_id = std::string(txid);
    if (!txid.empty()) req.headers.SetKeyValue(protocol::kRequestID, std::string(txid));
    {
      std::lock_guard lock(mu_);
      if (!user_agent_.empty()) req.headers.SetKeyValue("User-Agent", user_agent_);
    }

    auto built = protocol::http::BuildHTTPRequest(req);
    if (!built.ok()) return Failed(path, built.error());
    const std::string wire = protocol::http::WireForm(*built);

    netutil::UniqueFd fd = idle_.Take();
    for (;;) {
      const bool kept = fd.valid();
      if (!kept) {
        auto conn = Dial(deadline);
        if (!conn.ok()) return Failed(path, conn.error());
        fd = std::move(conn).value();
      }
      DeadlineStream stream(std::move(fd), deadline);
      if (auto err = stream.Write(wire)) {
        // The agent core closed a kept connection between the check and the
        // write. Nothing of the message went out, so it goes out once, on
        // a connection of its own.
        if (kept && stream.bytes_written() == 0) continue;
        return Failed(path, kept ? runtime::Wrap(err, "kept connection") : err);
      }
      protocol::http::BufferedReader reader(stream);
      bool keep = false;
      protocol::ResponseResult got =
          protocol::http::responseDeserializeRaw(reader, options_.limits, &keep);
      // Written and unanswered: the agent core may have acted on it, so
      // it is not sent again but fails as any unanswered message does.
      if (got.error) {
        return Failed(path, kept ? runtime::Wrap(got.error, "kept connection") : got.error);
      }
      if (keep) idle_.Put(stream.Release());
      return std::move(got.response);
    }
  }

  // A new connection to the agent core, its peer checked.
  runtime::Result<netutil::UniqueFd> Dial(DeadlineStream::Clock::time_point deadline) const {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - DeadlineStream::Clock::now());
    auto conn = netutil::DialUnix(
        socket_, std::max(std::chrono::milliseconds(1), std::min(options_.connect_timeout, left)));
    if (!conn.ok()) return conn.error();
    if (auto err = netutil::CheckPeerUser(conn->get(), options_.peer_uid)) {
      return runtime::Wrap(err, "untrusted peer on " + socket_);
    }
    return conn;
  }

  const std::string socket_;
  const ClientOptions options_;
  IdleConnections idle_;
  std::mutex mu_;
  bool persist_ = false;
  std::string user_agent_;
};

}  // namespace

runtime::Result<std::shared_ptr<Client>> NewClient(std::string_view channel,
                                                   ClientOptions options) {
  // Only the socket path is worked out here. Nothing is dialed, so an agent core that is not
  // listening shows up at the first message.
  auto path = netutil::ChannelSocketPath(channel);
  if (!path.ok()) return runtime::Wrap(path.error(), "agent-core channel");
  return std::shared_ptr<Client>(std::make_shared<unixClient>(*path, options));
}

}  // namespace vmwp::agent
