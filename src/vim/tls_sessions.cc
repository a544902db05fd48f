#include "vim/tls_sessions.h"

#include <openssl/x509.h>

namespace vmwp::vim {

namespace {

// What a context remembers for the life of its connection: a session may
// come in during a later transfer on the kept connection.
struct ContextNote {
  const TlsSessions* sessions;
  std::string origin;
};

void FreeNote(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<ContextNote*>(ptr);
}

int NoteIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeNote);
  return index;
}

const ContextNote* NoteOf(const SSL* ssl) {
  return static_cast<const ContextNote*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), NoteIndex()));
}

}  // namespace

TlsSessions::~TlsSessions() {
  for (auto& [origin, session] : sessions_) SSL_SESSION_free(session);
}

void TlsSessions::Install(CURL* easy, const Transfer& t) {
  t.trust->Install(easy);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TlsSessions::SetUpContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
}

CURLcode TlsSessions::SetUpContext(CURL*, void* ssl_ctx, void* user) {
  const auto* t = static_cast<const Transfer*>(user);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  t->trust->SetUpContext(ctx);
  if (NoteIndex() < 0) return CURLE_OK;  // no sessions, still a connection
  auto* note = new ContextNote{t->sessions, t->origin};
  if (SSL_CTX_set_ex_data(ctx, NoteIndex(), note) != 1) {
    delete note;
    return CURLE_OK;
  }
  // libcurl's own cache (eight servers in a share) is left without
  // sessions: these callbacks replace its own.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL);
  SSL_CTX_sess_set_new_cb(ctx, &TlsSessions::OnNewSession);
  SSL_CTX_set_info_callback(ctx, &TlsSessions::OnInfo);
  return CURLE_OK;
}

int TlsSessions::OnNewSession(SSL* ssl, SSL_SESSION* session) {
  const ContextNote* note = NoteOf(ssl);
  // Only a session whose chain verified (or that nothing was asked to
  // verify) is worth resuming; a failed one never gets this far anyway.
  const bool verifies = (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) != 0;
  if (note == nullptr || (verifies && SSL_get_verify_result(ssl) != X509_V_OK)) return 0;
  note->sessions->Put(note->origin, session);
  return 1;  // the reference is the cache's
}

void TlsSessions::OnInfo(const SSL* ssl, int where, int) {
  // Before the client's first message: the place to offer a session.
  if ((where & SSL_CB_HANDSHAKE_START) == 0 || !SSL_in_before(ssl)) return;
  const ContextNote* note = NoteOf(ssl);
  if (note == nullptr) return;
  if (SSL_SESSION* session = note->sessions->Get(note->origin)) {
    SSL_set_session(const_cast<SSL*>(ssl), session);
    SSL_SESSION_free(session);  // SSL_set_session took its own reference
  }
}

void TlsSessions::Put(const std::string& origin, SSL_SESSION* session) const {
  SSL_SESSION* old = nullptr;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(origin);
    if (it != sessions_.end()) {
      old = it->second;
      it->second = session;
    } else {
      if (sessions_.size() >= max_servers_ && !sessions_.empty()) {
        // Any one goes: a full cache is one of a client that probes more
        // servers than it keeps sessions of.
        auto victim = sessions_.begin();
        old = victim->second;
        sessions_.erase(victim);
      }
      sessions_.emplace(origin, session);
    }
  }
  if (old) SSL_SESSION_free(old);
}

SSL_SESSION* TlsSessions::Get(const std::string& origin) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(origin);
  if (it == sessions_.end()) return nullptr;
  SSL_SESSION_up_ref(it->second);
  return it->second;
}

std::size_t TlsSessions::size() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

}  // namespace vmwp::vim
