#include "vim/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

namespace vmwp::vim {

namespace {

// Where a file stands on disk; a changed one is read again.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;

  static FileStamp Of(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
  }
  bool operator==(const FileStamp&) const = default;
};

struct Sources {
  std::string systemFile;  // empty: none
  std::string systemDir;   // empty: none
  std::string caFile;      // empty: none

  auto Key() const { return std::tie(systemFile, systemDir, caFile); }
  bool operator<(const Sources& o) const { return Key() < o.Key(); }
};

// libcurl's built-in CA bundle and folder, asked of it once: they are
// fixed when libcurl is built.
const Sources& BuiltinSources() {
  static const Sources builtin = [] {
    Sources s;
    if (CURL* probe = curl_easy_init()) {
      char* value = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &value) == CURLE_OK && value) {
        s.systemFile = value;
      }
      value = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &value) == CURLE_OK && value) {
        s.systemDir = value;
      }
      curl_easy_cleanup(probe);
    }
    return s;
  }();
  return builtin;
}

// The system store's places: the environment's, else libcurl's own.
Sources SystemSources() {
  Sources s = BuiltinSources();
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file && *file) s.systemFile = file;
  if (dir && *dir) s.systemDir = dir;
  return s;
}

// Whether a folder holds the subject-hash links ("1a2b3c4d.0") that
// OpenSSL looks certificates up by.
bool HasHashedLinks(const std::string& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto dot = name.find('.');
    if (dot != 8 || dot + 1 == name.size()) continue;
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (std::all_of(name.begin(), name.begin() + 8, hex) &&
        std::all_of(name.begin() + 9, name.end(), digit)) {
      return true;
    }
  }
  return false;
}

// Whether the system bundle must be read whole. libcurl's own bundle and
// folder hold the same certificates (the system's CA tool writes both), so
// when both are libcurl's and the folder has its links, the folder alone
// answers: a chain's issuer is read from it when a handshake needs it,
// instead of keeping all of the bundle's parsed certificates (about a
// megabyte, and tens of milliseconds to read) for the life of the process.
// Any other bundle, such as one that SSL_CERT_FILE names, is read whole,
// and so is the bundle when SSL_CERT_DIR names another folder.
bool ReadsSystemFile(const Sources& sources) {
  if (sources.systemFile.empty()) return false;
  const Sources& builtin = BuiltinSources();
  return sources.systemFile != builtin.systemFile || sources.systemDir != builtin.systemDir ||
         sources.systemDir.empty() || !HasHashedLinks(sources.systemDir);
}

// Adds the certificates of a PEM file; how many. An error when the file
// cannot be opened.
runtime::Result<size_t> AddPemFile(X509_STORE* store, const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) {
    ERR_clear_error();
    return runtime::Error::New("cannot read " + path);
  }
  size_t n = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // A certificate the store already has is refused with an error that
    // means nothing here.
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    ++n;
  }
  // The read that ends the loop leaves "no start line" behind.
  ERR_clear_error();
  BIO_free(bio);
  return n;
}

struct Cached {
  std::shared_ptr<const TrustStore> store;
  FileStamp systemFile;
  FileStamp caFile;
};

std::mutex cache_mu;
std::map<Sources, Cached>& Cache() {
  static auto* cache = new std::map<Sources, Cached>;  // lives as long as the process
  return *cache;
}

}  // namespace

runtime::Result<std::shared_ptr<const TrustStore>> TrustStore::For(const std::string& caFile) {
  Sources sources = SystemSources();
  sources.caFile = caFile;
  const FileStamp systemStamp = FileStamp::Of(sources.systemFile);
  const FileStamp caStamp = FileStamp::Of(caFile);

  std::lock_guard lock(cache_mu);
  auto& cache = Cache();
  if (auto it = cache.find(sources); it != cache.end()) {
    if (it->second.systemFile == systemStamp && it->second.caFile == caStamp) {
      return it->second.store;
    }
    cache.erase(it);
  }

  X509_STORE* raw = X509_STORE_new();
  if (!raw) return runtime::Error::New("cannot create a certificate store");
  std::shared_ptr<const TrustStore> store(new TrustStore(raw));
  // As libcurl sets its own stores: a trusted certificate ends the chain
  // even when it is not self-signed.
  X509_STORE_set_flags(raw, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  if (ReadsSystemFile(sources)) {
    auto n = AddPemFile(raw, sources.systemFile);
    if (!n.ok()) return runtime::Error::New("cannot read the system CA file " + sources.systemFile);
  }
  if (!sources.systemDir.empty()) {
    // Looked up by subject hash when a chain needs it, not read now.
    X509_STORE_load_path(raw, sources.systemDir.c_str());
    ERR_clear_error();
  }
  if (!caFile.empty()) {
    auto n = AddPemFile(raw, caFile);
    if (!n.ok()) return runtime::Error::New("cannot read the CA file " + caFile);
    if (*n == 0) return runtime::Error::New("no PEM certificate in the CA file " + caFile);
  }
  cache[sources] = Cached{store, systemStamp, caStamp};
  return store;
}

Trust Trust::Of(const TlsSettings& tls) {
  Trust t;
  t.verify_ = !tls.insecureSkipVerify;
  if (!t.verify_) return t;
  auto store = TrustStore::For(tls.caFile);
  if (store.ok()) {
    t.store_ = std::move(store).value();
  } else {
    t.error_ = store.error();
  }
  return t;
}

void Trust::Install(CURL* easy) const {
  if (!verify_) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    return;
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (store_) store_->Install(easy);
}

std::string Trust::Identity() const {
  if (!verify_) return "no checks";
  if (!store_) return "no store";
  return "store " + std::to_string(reinterpret_cast<std::uintptr_t>(store_.get()));
}

TrustStore::~TrustStore() {
  X509_STORE_free(store_);
}

void TrustStore::Install(CURL* easy) const {
  // libcurl reads no CA file of its own; the context gets this store.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TrustStore::Use);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
}

CURLcode TrustStore::Use(CURL*, void* ssl_ctx, void* user) {
  static_cast<const TrustStore*>(user)->SetUpContext(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

void TrustStore::SetUpContext(SSL_CTX* ctx) const {
  // Takes a reference: the store stays while any connection uses it.
  SSL_CTX_set1_cert_store(ctx, store_);
}

void Trust::SetUpContext(SSL_CTX* ctx) const {
  if (verify_ && store_) store_->SetUpContext(ctx);
}

}  // namespace vmwp::vim
