// The process-wide HTTPS client of the unauthenticated probes: the API
// version probe before a session is opened and the health checks of the
// heartbeat. Neither goes through a vSphere session, so an expired session
// never makes a host look down.
//
// One client serves every host with the same trust settings: it keeps up
// to 16 idle connections (90 s each) for the next probe, a connection to the
// same host first, and the TLS session of every host it reached for the
// next new connection to it (see vim/tls_sessions.h); takes proxies from
// the environment and trusts certificates as its creator says. Every GET is
// bounded by a 30 s connect time-out (TCP and TLS together; libcurl has no
// separate TLS handshake limit), a 30 s whole-request time-out and the
// caller's context. Safe for concurrent use.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/transport.h"

namespace vmwp::vmware {

struct ProbeSettings {
  vim::TlsSettings tls;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  std::chrono::seconds tcp_keepalive{30};
  std::chrono::seconds idle_connection_timeout{90};
  std::chrono::milliseconds expect_continue_timeout{std::chrono::seconds(1)};
  // Each idle connection keeps a transfer handle with it, three
  // descriptors in all. Probes go to every host in turn, so a connection
  // kept per host would cost three descriptors per host for a reuse every
  // ping period; a few kept ones serve the hosts probed most, and the rest
  // resume their TLS sessions on a new connection.
  size_t max_idle_connections = 16;
  // Hosts whose TLS session is kept for the next connection: one each up
  // to vSphere's most hosts per vCenter, a few kilobytes each.
  size_t tls_sessions = 2500;
  // Probe answers are small documents, kept whole: a server that sends
  // more is answered with an error instead of being read on.
  size_t max_body = size_t{4} << 20;
};

struct ProbeResponse {
  long status = 0;
  // "404 Not Found": the code and the server's reason phrase.
  std::string status_line;
  std::string body;
  // Set when the status and headers arrived but the body did not come in
  // whole: the answer exists, reading it failed.
  runtime::Error body_error;
};

class ProbeClient {
 public:
  explicit ProbeClient(ProbeSettings settings);
  ~ProbeClient();
  ProbeClient(const ProbeClient&) = delete;
  ProbeClient& operator=(const ProbeClient&) = delete;

  // Any HTTP status is a response; only failing to get one is an error,
  // whose text is libcurl's account of what went wrong (or the context's
  // error when the caller gave up). Redirects are not followed.
  runtime::Result<ProbeResponse> Get(const runtime::Context& ctx, std::string_view url) const;

  const ProbeSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The shared client of these TLS settings, made on their first use; every
// caller with the same settings shares it. Concurrent first uses make one
// client.
const ProbeClient& getClient(const vim::TlsSettings& tls);

}  // namespace vmwp::vmware
