#include "vim/extra_cas.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace vmwp::vim {

ExtraCas::ExtraCas(const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) {
    error_ = "cannot read the CA file " + path;
    ERR_clear_error();
    return;
  }
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs_.push_back(cert);
  // The read that ends the loop leaves "no start line" behind.
  ERR_clear_error();
  BIO_free(bio);
  if (certs_.empty()) error_ = "no PEM certificate in the CA file " + path;
}

ExtraCas::~ExtraCas() {
  for (X509* cert : certs_) X509_free(cert);
}

void ExtraCas::Install(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ExtraCas::AddTo);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
}

CURLcode ExtraCas::AddTo(CURL*, void* ssl_ctx, void* user) {
  auto* self = static_cast<const ExtraCas*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // A certificate the store already has is refused with an error that means
  // nothing here.
  for (X509* cert : self->certs_) X509_STORE_add_cert(store, cert);
  ERR_clear_error();
  return CURLE_OK;
}

}  // namespace vmwp::vim
