#include "vmware/probe_client.h"

#include "runtime/strings.h"
#include "vim/curl_pool.h"
#include "vim/curl_transfer.h"
#include "vim/tls_sessions.h"
#include "vim/trust_store.h"

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace vmwp::vmware {

namespace {

// What one probe collects while libcurl runs.
struct CallState {
  size_t max_body = 0;
  bool too_large = false;
  ProbeResponse response;
  bool final_status = false;  // the status line seen is not an interim 1xx
  bool headers_done = false;  // the final answer's headers are all in
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* state = static_cast<CallState*>(user);
  if (state->response.body.size() + size * n > state->max_body) {
    state->too_large = true;
    return 0;  // ends the transfer
  }
  state->response.body.append(data, size * n);
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* state = static_cast<CallState*>(user);
  std::string_view line(data, size * n);
  if (line.size() > 5 && line.substr(0, 5) == "HTTP/") {
    // Every status line replaces the previous one ("100 Continue" first).
    auto sp = line.find(' ');
    state->response.status_line = sp == std::string_view::npos
                                      ? std::string()
                                      : std::string(runtime::TrimSpace(line.substr(sp + 1)));
    state->final_status =
        state->response.status_line.empty() || state->response.status_line.front() != '1';
  } else if (runtime::TrimSpace(line).empty() && state->final_status) {
    state->headers_done = true;
  }
  return size * n;
}

// "https://host:port" of a URL: what a kept connection can serve.
std::string_view Origin(std::string_view url) {
  const auto scheme = url.find("://");
  const auto path = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return url.substr(0, path);
}

}  // namespace

struct ProbeClient::Impl {
  ProbeSettings settings;
  vim::Trust trust;
  // Outlives the pool's connections, whose contexts point to it.
  std::unique_ptr<vim::TlsSessions> sessions;
  std::unique_ptr<vim::CurlPool> pool;

  void Setup(CURL* e) const {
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
    trust.Install(e);
    // CURLOPT_PROXY stays unset: libcurl then follows https_proxy, no_proxy
    // and the like from the environment.
  }
};

ProbeClient::ProbeClient(ProbeSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->trust = vim::Trust::Of(impl_->settings.tls);
  impl_->sessions = std::make_unique<vim::TlsSessions>(impl_->settings.tls_sessions);
  // Idle handles (and their connections) go after the idle-connection time.
  Impl* impl = impl_.get();
  // The bound is this client's own, apart from the endpoints' budget:
  // probe connections to hundreds of hosts never take the places of the
  // endpoints' SOAP connections.
  impl_->pool = std::make_unique<vim::CurlPool>(impl_->settings.max_idle_connections,
                                                impl_->settings.idle_connection_timeout,
                                                [impl](CURL* e) { impl->Setup(e); });
}

ProbeClient::~ProbeClient() = default;

const ProbeSettings& ProbeClient::settings() const {
  return impl_->settings;
}

runtime::Result<ProbeResponse> ProbeClient::Get(const runtime::Context& ctx,
                                                std::string_view url) const {
  const std::string what = "Get \"" + std::string(url) + "\"";
  if (ctx.Done()) return runtime::Wrap(ctx.Err(), what);
  if (impl_->trust.error()) return runtime::Wrap(impl_->trust.error(), what);
  // A handle whose connection goes to this host comes first.
  const std::string_view origin = Origin(url);
  std::unique_ptr<vim::CurlHandle> h = impl_->pool->Borrow(origin);
  if (!h) return runtime::Error::New(what + ": cannot create an HTTP handle");
  // A new connection resumes the host's TLS session when there is one.
  const vim::TlsSessions::Transfer transfer{impl_->sessions.get(), &impl_->trust,
                                            std::string(origin)};
  vim::TlsSessions::Install(h->easy, transfer);

  CallState state;
  CURL* e = h->easy;
  const std::string target(url);
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);

  CURLcode result = CURLE_OK;
  runtime::Error err;
  // A kept-alive connection the server closed meanwhile fails before any
  // answer: the probe is tried once more on a new connection, as HTTP
  // clients do for a request that cannot have had an effect.
  for (int attempt = 0; attempt < 2; ++attempt) {
    state = CallState{};
    state.max_body = impl_->settings.max_body;
    h->errbuf[0] = '\0';
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, static_cast<long>(attempt));
    err = vim::RunTransfer(ctx, h->multi, e, what, &result);
    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    const bool staleConnection =
        !err && connects == 0 && state.response.status_line.empty() &&
        (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING);
    if (!staleConnection) break;
  }
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 0L);
  ProbeResponse& response = state.response;
  if (!err && state.too_large) {
    err = runtime::Error::New(what + ": the answer is larger than " +
                              std::to_string(impl_->settings.max_body >> 20) + " MB");
  } else if (!err && result != CURLE_OK) {
    std::string detail = h->errbuf[0] != '\0' ? h->errbuf : curl_easy_strerror(result);
    err = runtime::Error::New(what + ": " + detail);
    if (state.headers_done) {
      response.body_error = err;
      err = {};
    }
  }
  if (!err) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  // A transfer cut off half-way leaves nothing worth keeping.
  if (result == CURLE_OK && !err) impl_->pool->Return(std::move(h));
  if (err) return err;
  if (response.status_line.empty()) response.status_line = std::to_string(response.status);
  return std::move(response);
}

const ProbeClient& getClient(const vim::TlsSettings& tls) {
  // Kept until the process ends, past static destruction: a heartbeat may
  // still be probing while the process winds down. One client per trust
  // setting, so that a reloaded CA file or verification switch reaches the
  // probes too; a setting changes seldom, so few are ever made.
  static std::mutex mu;
  static auto* clients = new std::map<std::pair<bool, std::string>, const ProbeClient*>();
  std::lock_guard lock(mu);
  const ProbeClient*& client = (*clients)[{tls.insecureSkipVerify, tls.caFile}];
  if (client == nullptr) {
    ProbeSettings settings;
    settings.tls = tls;
    client = new ProbeClient(std::move(settings));
  }
  return *client;
}

}  // namespace vmwp::vmware
