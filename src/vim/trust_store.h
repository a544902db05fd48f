// The certificates a verifying TLS connection trusts: the system's CAs
// (libcurl's bundle and folder, or what SSL_CERT_FILE and SSL_CERT_DIR name,
// as OpenSSL's own tools read them) and those of an optional further PEM
// file, trusted in addition.
//
// Reading the system bundle costs milliseconds of CPU, more than the rest of
// a handshake, and libcurl would read it again for every new connection. A
// store is therefore read once and shared by every connection with the same
// sources, in every client of the process; it is read again when one of its
// files changes (size, time or inode), so a renewed CA file counts from the
// next connection on, as before.
//
// When the bundle and the folder are libcurl's own and the folder has its
// subject-hash links, the bundle is not read at all: the folder holds the
// same certificates, and the one a chain needs is read from it then.
//
// Thread-safe: OpenSSL stores may verify in several connections at once.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "runtime/error.h"
#include "vim/transport.h"

namespace vmwp::vim {

class TrustStore {
 public:
  // The shared store of the system's CAs and, when `caFile` is not empty,
  // that file's certificates. An error when a file cannot be read or the
  // further file holds no certificate.
  static runtime::Result<std::shared_ptr<const TrustStore>> For(const std::string& caFile);

  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes the connections of an easy handle verify against this store
  // instead of reading CA files themselves; `this` must outlive the handle.
  void Install(CURL* easy) const;

  // The same for a context being set up, for a client that sets up its
  // contexts itself.
  void SetUpContext(SSL_CTX* ctx) const;

 private:
  explicit TrustStore(X509_STORE* store) : store_(store) {}
  static CURLcode Use(CURL*, void* ssl_ctx, void* user);

  X509_STORE* store_;
};

// How a client's connections check certificates, settled from its TLS
// settings when the client is made: not at all, or against the shared
// store of its sources.
class Trust {
 public:
  Trust() = default;  // checks nothing, installs nothing
  static Trust Of(const TlsSettings& tls);

  // Why the store could not be read, for each call to report; empty when it
  // could or is not needed.
  const runtime::Error& error() const { return error_; }

  // Sets an easy handle's certificate checks; `this` must outlive the
  // handle.
  void Install(CURL* easy) const;

  // The store's part of Install for a context that a client's own
  // CURLOPT_SSL_CTX_FUNCTION sets up, after Install.
  void SetUpContext(SSL_CTX* ctx) const;

  // The same for two Trusts that install the same checks.
  std::string Identity() const;

 private:
  bool verify_ = false;
  std::shared_ptr<const TrustStore> store_;
  runtime::Error error_;
};

}  // namespace vmwp::vim
