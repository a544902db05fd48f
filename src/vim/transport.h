// HTTPS POST of SOAP requests to one vSphere endpoint.
//
// A Transport belongs to one session: it keeps that session's cookie and
// sends it on every call, and it may be used from several threads at once.
// Each call borrows an easy handle from a small pool that every transport to
// the same endpoint trusting the same certificates shares, so connections
// stay open for the next call of any session (for up to 90 s after the last
// one), and a new session needs no new TLS handshake; DNS answers and TLS
// sessions are shared between the handles.
//
// Every call is bounded three ways: the connect time-out (TCP and TLS
// together), the per-call time-out, and the caller's context, whose end
// aborts the call within a few tens of milliseconds and returns the context's
// error. Proxies come from the environment (https_proxy, no_proxy, ...) as
// libcurl reads them by default. Error texts name the URL, which never holds
// credentials.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/error.h"

namespace vmwp::vim {

// How server certificates are trusted. The caller maps its configuration
// into this.
struct TlsSettings {
  // Accept any certificate and any host name.
  bool insecureSkipVerify = false;
  // PEM file of further trusted CAs, trusted in addition to the system
  // store. The system store is libcurl's CA bundle, or what the
  // environment's SSL_CERT_FILE and SSL_CERT_DIR name, as for OpenSSL's own
  // tools.
  std::string caFile;
};

struct TransportOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Whole call, from connecting to the last byte of the answer. Generous,
  // since a large inventory answers tens of megabytes.
  std::chrono::milliseconds call_timeout{std::chrono::minutes(10)};
  // A call whose answer comes slower than this many bytes a second for
  // `low_speed_time` is given up: a server that trickles its answer must
  // not hold a worker for the whole call time. Long polls are exempt.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
};

// What one call may take when it differs from the transport's options.
struct CallLimits {
  // The whole call; zero: the transport's call_timeout.
  std::chrono::milliseconds call_timeout{0};
  // A long poll, which the server answers only when something changed or
  // its own wait ended: no low-speed limit.
  bool long_poll = false;
};

struct HttpReply {
  long status = 0;
  std::string reason;  // "Internal Server Error"; empty over HTTP/2
  std::string body;    // decompressed; empty when a BodySink took it
};

// Takes the (decompressed) body piece by piece as it arrives; returning
// false ends the transfer there, which is not an error of the call.
using BodySink = std::function<bool(std::string_view piece)>;

// True when `err` is a call that got no answer: no connection (name,
// TCP or TLS), a connection that broke, or the call's own time limits
// running out. The caller's context ending is not one: that is the
// caller's decision, not the server's fault.
bool IsUnanswered(const runtime::Error& err);
// Such an error, for stand-ins of the transport.
runtime::Error NoAnswerError(std::string text);

class Transport {
 public:
  // `url` is the SOAP endpoint without user information
  // ("https://host/sdk").
  Transport(std::string url, TlsSettings tls, TransportOptions options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // POSTs a SOAP envelope. Any HTTP status is a reply; only failures to get
  // one are errors.
  runtime::Result<HttpReply> Post(const runtime::Context& ctx, std::string_view soap_action,
                                  std::string_view body) const;

  // The same, handing the answer's body to `sink` as it arrives instead of
  // collecting it, so that no answer is held whole.
  runtime::Result<HttpReply> Post(const runtime::Context& ctx, std::string_view soap_action,
                                  std::string_view body, const BodySink& sink,
                                  const CallLimits& limits = {}) const;

  const std::string& url() const;

  // The session cookie ("vmware_soap_session=..."), as last set by the server.
  std::string Cookie() const;
  void SetCookie(std::string cookie);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmwp::vim
