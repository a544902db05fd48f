#include "vim/transport.h"

#include "runtime/strings.h"
#include "vim/curl_pool.h"
#include "vim/curl_transfer.h"
#include "vim/trust_store.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace vmwp::vim {

namespace {

constexpr std::string_view kSessionCookie = "vmware_soap_session";
// Idle handles kept for reuse per endpoint, and for how long; more
// concurrent calls get fresh ones. Enough for the calls a collection makes
// at once, so that a cycle opens no connection beyond those of its first
// burst.
constexpr size_t kMaxIdleHandles = 16;
constexpr std::chrono::seconds kMaxIdleTime{90};
// Idle handles of every endpoint together: a process that talks to hundreds
// of hosts directly must not keep three descriptors per host. The probes of
// hosts keep theirs apart (their client has a budget of its own), so that
// they never take the endpoints' places.
constexpr size_t kMaxIdleOfEndpoints = 32;

const std::shared_ptr<IdleBudget>& EndpointBudget() {
  static auto* budget = new std::shared_ptr<IdleBudget>(
      std::make_shared<IdleBudget>(kMaxIdleOfEndpoints));  // lives as long as the process
  return *budget;
}

// What one call collects while libcurl runs.
struct CallState {
  HttpReply reply;
  std::string cookie;
  const BodySink* sink = nullptr;
  bool stopped = false;  // the sink wanted no more
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* state = static_cast<CallState*>(user);
  if (!(*state->sink)(std::string_view(data, size * n))) {
    state->stopped = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* state = static_cast<CallState*>(user);
  std::string_view line(data, size * n);
  if (runtime::HasPrefixFold(line, "HTTP/")) {
    // A new status line (after "100 Continue" or a redirect) starts over.
    auto sp = line.find(' ');
    auto sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    state->reply.reason = sp2 == std::string_view::npos
                              ? std::string()
                              : std::string(runtime::TrimSpace(line.substr(sp2 + 1)));
  } else if (runtime::HasPrefixFold(line, "set-cookie:")) {
    std::string_view value = runtime::TrimSpace(line.substr(11));
    value = value.substr(0, value.find(';'));
    if (value.size() > kSessionCookie.size() &&
        value.substr(0, kSessionCookie.size()) == kSessionCookie &&
        value[kSessionCookie.size()] == '=') {
      state->cookie = std::string(value);
    }
  }
  return size * n;
}

// What every connection to one endpoint is set up with; the time limits
// are each transport's and are set for every call.
struct EndpointSetup {
  std::string url;
  Trust trust;

  void Setup(CURL* e) const {
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "vmwp-vim/1.0");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    trust.Install(e);
    // CURLOPT_PROXY stays unset so that libcurl honours the proxy variables
    // of the environment.
  }
};

// The transfer handles, and with them the open connections, of every
// transport to one endpoint that trusts the same certificates. A session
// that starts takes up a connection that an earlier one left instead of
// making a new TCP connection and TLS handshake; sessions are told apart by
// the cookie that each call sends, never by the connection. A pool outlives
// its last transport for as long as it keeps an idle connection, so that
// sessions opened one after the other (a run per kind and host) find one.
std::shared_ptr<CurlPool> PoolFor(EndpointSetup endpoint) {
  static auto* mu = new std::mutex;
  static auto* pools = new std::map<std::string, std::shared_ptr<CurlPool>>;
  const std::string key = endpoint.url + '\n' + endpoint.trust.Identity();
  std::shared_ptr<CurlPool> pool;
  std::vector<std::shared_ptr<CurlPool>> unused;  // dropped outside the lock
  {
    std::lock_guard lock(*mu);
    for (auto it = pools->begin(); it != pools->end();) {
      if (it->first != key && it->second.use_count() == 1 && it->second->IdleCount() == 0) {
        unused.push_back(std::move(it->second));
        it = pools->erase(it);
      } else {
        ++it;
      }
    }
    std::shared_ptr<CurlPool>& slot = (*pools)[key];
    if (!slot) {
      auto shared = std::make_shared<const EndpointSetup>(std::move(endpoint));
      slot = std::make_shared<CurlPool>(
          kMaxIdleHandles, kMaxIdleTime, [shared](CURL* e) { shared->Setup(e); }, EndpointBudget());
    }
    pool = slot;
  }
  return pool;
}

// A call that got no answer (IsUnanswered).
class NoAnswer final : public runtime::ErrorInfo {
 public:
  explicit NoAnswer(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

bool NoAnswerCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsUnanswered(const runtime::Error& err) {
  return err.As<NoAnswer>() != nullptr;
}

runtime::Error NoAnswerError(std::string text) {
  return runtime::Error(std::make_shared<const NoAnswer>(std::move(text)));
}

struct Transport::Impl {
  std::string url;
  TransportOptions options;
  runtime::Error trustError;  // set when the trusted certificates cannot be read

  mutable std::mutex mu;  // guards cookie
  std::string cookie;
  std::shared_ptr<CurlPool> pool;
};

Transport::Transport(std::string url, TlsSettings tls, TransportOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->url = url;
  impl_->options = options;
  Trust trust = Trust::Of(tls);
  impl_->trustError = trust.error();
  impl_->pool = PoolFor(EndpointSetup{std::move(url), std::move(trust)});
}

Transport::~Transport() = default;

const std::string& Transport::url() const {
  return impl_->url;
}

std::string Transport::Cookie() const {
  std::lock_guard lock(impl_->mu);
  return impl_->cookie;
}

void Transport::SetCookie(std::string cookie) {
  std::lock_guard lock(impl_->mu);
  impl_->cookie = std::move(cookie);
}

runtime::Result<HttpReply> Transport::Post(const runtime::Context& ctx,
                                           std::string_view soap_action,
                                           std::string_view body) const {
  std::string collected;
  BodySink collect = [&collected](std::string_view piece) {
    collected.append(piece);
    return true;
  };
  auto reply = Post(ctx, soap_action, body, collect);
  if (reply.ok()) reply->body = std::move(collected);
  return reply;
}

runtime::Result<HttpReply> Transport::Post(const runtime::Context& ctx,
                                           std::string_view soap_action, std::string_view body,
                                           const BodySink& sink, const CallLimits& limits) const {
  const std::string what = "Post \"" + impl_->url + "\"";
  if (ctx.Done()) return runtime::Wrap(ctx.Err(), what);
  if (impl_->trustError) return runtime::Wrap(impl_->trustError, what);

  std::unique_ptr<CurlHandle> h = impl_->pool->Borrow();
  if (!h) return runtime::Error::New(what + ": cannot create an HTTP handle");

  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=\"utf-8\"");
  headers = curl_slist_append(headers, ("SOAPAction: " + std::string(soap_action)).c_str());
  // Large requests would otherwise wait a second for "100 Continue".
  headers = curl_slist_append(headers, "Expect:");
  std::string cookie = Cookie();
  if (!cookie.empty()) headers = curl_slist_append(headers, ("Cookie: " + cookie).c_str());

  CallState state;
  state.sink = &sink;
  CURL* e = h->easy;
  h->errbuf[0] = '\0';
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(impl_->options.connect_timeout.count()));
  const std::chrono::milliseconds whole =
      limits.call_timeout.count() > 0 ? limits.call_timeout : impl_->options.call_timeout;
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
  if (!limits.long_poll && impl_->options.low_speed_bytes > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, impl_->options.low_speed_bytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(impl_->options.low_speed_time.count()));
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);

  CURLcode result = CURLE_OK;
  runtime::Error err = RunTransfer(ctx, h->multi, e, what, &result);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  if (result == CURLE_WRITE_ERROR && state.stopped) result = CURLE_OK;
  if (!err && result != CURLE_OK) {
    std::string detail = h->errbuf[0] != '\0' ? h->errbuf : curl_easy_strerror(result);
    err = NoAnswerCode(result) ? NoAnswerError(what + ": " + detail)
                               : runtime::Error::New(what + ": " + detail);
  }
  if (!err) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &state.reply.status);
  // A handle whose transfer was cut off keeps nothing worth reusing.
  if (!err || result != CURLE_OK) impl_->pool->Return(std::move(h));
  if (err) return err;
  if (!state.cookie.empty()) {
    std::lock_guard lock(impl_->mu);
    impl_->cookie = std::move(state.cookie);
  }
  return std::move(state.reply);
}

}  // namespace vmwp::vim
