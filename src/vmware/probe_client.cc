#include "vmware/probe_client.h"

#include "vim/curl_transfer.h"
#include "vim/extra_cas.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <vector>

#include "config/holder.h"

namespace vmwp::vmware {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// An easy handle with the multi handle that drives it. The multi handle owns
// the connection cache, so a handle put back in the pool keeps its
// connection open for the next probe of the same host.
struct Handle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  ~Handle() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }
};

// What one probe collects while libcurl runs.
struct CallState {
  ProbeResponse response;
  bool final_status = false;  // the status line seen is not an interim 1xx
  bool headers_done = false;  // the final answer's headers are all in
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<CallState*>(user)->response.body.append(data, size * n);
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* state = static_cast<CallState*>(user);
  std::string_view line(data, size * n);
  if (line.size() > 5 && line.substr(0, 5) == "HTTP/") {
    // Every status line replaces the previous one ("100 Continue" first).
    auto sp = line.find(' ');
    state->response.status_line =
        sp == std::string_view::npos ? std::string() : std::string(Trim(line.substr(sp + 1)));
    state->final_status =
        state->response.status_line.empty() || state->response.status_line.front() != '1';
  } else if (Trim(line).empty() && state->final_status) {
    state->headers_done = true;
  }
  return size * n;
}

}  // namespace

struct ProbeClient::Impl {
  ProbeSettings settings;
  // The CA file's certificates, trusted next to the system store.
  std::unique_ptr<vim::ExtraCas> extra_cas;
  CURLSH* share = nullptr;
  std::mutex share_locks[CURL_LOCK_DATA_LAST];
  mutable std::mutex mu;
  mutable std::vector<std::unique_ptr<Handle>> idle;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[data].unlock();
  }

  std::unique_ptr<Handle> NewHandle() const {
    auto h = std::make_unique<Handle>();
    h->easy = curl_easy_init();
    h->multi = curl_multi_init();
    if (!h->easy || !h->multi) return nullptr;
    CURL* e = h->easy;
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h->errbuf);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.request_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.tcp_keepalive.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.tcp_keepalive.count()));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(settings.idle_connection_timeout.count()));
    curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS,
                     static_cast<long>(settings.expect_continue_timeout.count()));
    // A redirect is an answer of its own: a probe judges the status it gets.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "vmwp-probe/1.0");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    if (settings.tls.insecureSkipVerify) {
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
      if (extra_cas) extra_cas->Install(e);
    }
    // CURLOPT_PROXY stays unset: libcurl then follows https_proxy, no_proxy
    // and the like from the environment.
    return h;
  }

  std::unique_ptr<Handle> Borrow() const {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return NewHandle();
  }

  void Return(std::unique_ptr<Handle> h) const {
    std::lock_guard lock(mu);
    if (idle.size() < settings.max_idle_connections) idle.push_back(std::move(h));
  }
};

ProbeClient::ProbeClient(ProbeSettings settings) : impl_(std::make_unique<Impl>()) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->settings = std::move(settings);
  if (!impl_->settings.tls.caFile.empty() && !impl_->settings.tls.insecureSkipVerify) {
    impl_->extra_cas = std::make_unique<vim::ExtraCas>(impl_->settings.tls.caFile);
  }
  impl_->share = curl_share_init();
  if (impl_->share) {
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

ProbeClient::~ProbeClient() {
  impl_->idle.clear();  // every easy handle goes before the share handle
  if (impl_->share) curl_share_cleanup(impl_->share);
}

const ProbeSettings& ProbeClient::settings() const {
  return impl_->settings;
}

runtime::Result<ProbeResponse> ProbeClient::Get(const runtime::Context& ctx,
                                                std::string_view url) const {
  const std::string what = "Get \"" + std::string(url) + "\"";
  if (ctx.Done()) return runtime::Wrap(ctx.Err(), what);
  std::unique_ptr<Handle> h = impl_->Borrow();
  if (!h) return runtime::Error::New(what + ": cannot create an HTTP handle");

  CallState state;
  CURL* e = h->easy;
  h->errbuf[0] = '\0';
  const std::string target(url);
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);

  CURLcode result = CURLE_OK;
  runtime::Error err = vim::RunTransfer(ctx, h->multi, e, what, &result);
  ProbeResponse& response = state.response;
  if (!err && result != CURLE_OK) {
    std::string detail = h->errbuf[0] != '\0' ? h->errbuf : curl_easy_strerror(result);
    err = runtime::Error::New(what + ": " + detail);
    if (state.headers_done) {
      response.body_error = err;
      err = {};
    }
  }
  if (!err) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  // A transfer cut off half-way leaves nothing worth keeping.
  if (result == CURLE_OK && !err) impl_->Return(std::move(h));
  if (err) return err;
  if (response.status_line.empty()) response.status_line = std::to_string(response.status);
  return std::move(response);
}

vim::TlsSettings ConfiguredTls() {
  vim::TlsSettings tls;
  if (auto cfg = config::Holder().Get()) {
    tls.insecureSkipVerify = cfg->InsecureSkipVerify;
    tls.caFile = cfg->TLSCAFile;
  }
  return tls;
}

const ProbeClient& getClient() {
  // Kept until the process ends, past static destruction: a heartbeat may
  // still be probing while the process winds down.
  static std::once_flag once;
  static const ProbeClient* client = nullptr;
  std::call_once(once, [] {
    ProbeSettings settings;
    settings.tls = ConfiguredTls();
    client = new ProbeClient(std::move(settings));
  });
  return *client;
}

}  // namespace vmwp::vmware
