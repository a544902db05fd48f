// Certificates of a PEM file trusted in addition to the system's CAs: read
// once, then added to the trust store of every TLS connection that libcurl
// makes with the callback installed (CURLOPT_SSL_CTX_FUNCTION).
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace vmwp::vim {

class ExtraCas {
 public:
  explicit ExtraCas(const std::string& path);
  ~ExtraCas();
  ExtraCas(const ExtraCas&) = delete;
  ExtraCas& operator=(const ExtraCas&) = delete;

  // Why the file gave no certificate; empty when it did.
  const std::string& error() const { return error_; }

  // Installs AddTo on an easy handle; `this` must outlive the handle.
  void Install(CURL* easy) const;

  // libcurl's CURLOPT_SSL_CTX_FUNCTION: runs after the default CA bundle was
  // loaded into the context, so the store already holds the system's CAs.
  static CURLcode AddTo(CURL*, void* ssl_ctx, void* user);

 private:
  std::vector<X509*> certs_;
  std::string error_;
};

}  // namespace vmwp::vim
