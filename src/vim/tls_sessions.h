// TLS sessions of one HTTPS client, kept per server so that a new
// connection to a server reached before resumes its session: no
// certificate chain to decode and verify again, and no signature for the
// server to make. libcurl keeps only eight sessions in a share handle,
// which a client that probes hundreds of hosts in turn evicts before it
// comes back to any of them.
//
// A session is kept only from a handshake whose certificate verified (or
// from a client that verifies nothing) and offered only to the server it
// came from (scheme, host and port), through the client that made it:
// every client has its own sessions, so one trust never resumes a session
// that another verified. libcurl checks the host name of a resumed
// session's certificate as of a full handshake.
//
// Thread-safe.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "vim/trust_store.h"

namespace vmwp::vim {

class TlsSessions {
 public:
  explicit TlsSessions(std::size_t max_servers) : max_servers_(max_servers) {}
  ~TlsSessions();
  TlsSessions(const TlsSessions&) = delete;
  TlsSessions& operator=(const TlsSessions&) = delete;

  // What one transfer's new connections need: its trust and its server.
  // Lives on the caller's stack for the transfer.
  struct Transfer {
    const TlsSessions* sessions = nullptr;
    const Trust* trust = nullptr;
    std::string origin;  // "https://host:port"
  };

  // Makes the new connections of `easy`'s next transfer verify as `t.trust`
  // says and offer and keep sessions of `t.origin`, instead of
  // Trust::Install's own context set-up; `t` and this must outlive the
  // transfer, this also every connection it leaves open.
  static void Install(CURL* easy, const Transfer& t);

  // Servers with a session now.
  std::size_t size() const;

 private:
  static CURLcode SetUpContext(CURL*, void* ssl_ctx, void* user);
  static int OnNewSession(SSL* ssl, SSL_SESSION* session);
  static void OnInfo(const SSL* ssl, int where, int ret);

  // Takes the reference.
  void Put(const std::string& origin, SSL_SESSION* session) const;
  // A new reference, or null.
  SSL_SESSION* Get(const std::string& origin) const;

  const std::size_t max_servers_;
  mutable std::mutex mu_;
  mutable std::map<std::string, SSL_SESSION*> sessions_;  // owns a reference to each
};

}  // namespace vmwp::vim
