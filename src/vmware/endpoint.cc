#include "vmware/endpoint.h"

#include <algorithm>
#include <set>
#include <utility>

#include "runtime/duration.h"
#include "runtime/signals.h"
#include "runtime/sprintf.h"
#include "vim/fault.h"
#include "vim/transport.h"
#include "vmware/session_open.h"
#include "vmware/tls_config.h"

namespace vmwp::vmware {

namespace {

// An endpoint's stored error: handed to its users without a call.
class StoredError final : public runtime::ErrorInfo {
 public:
  StoredError(std::string text, runtime::Error cause)
      : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_ + ": " + cause_.Text(); }
  const runtime::Error* Cause() const override { return &cause_; }

 private:
  std::string text_;
  runtime::Error cause_;
};

runtime::Error Stored(std::string text, runtime::Error cause) {
  return runtime::Error(std::make_shared<const StoredError>(std::move(text), std::move(cause)));
}

class realSessions final : public SessionSource {
 public:
  explicit realSessions(std::optional<vim::TlsSettings> tls) : tls_(std::move(tls)) {}
  runtime::Result<std::shared_ptr<vim::Session>> Login(const runtime::Context& ctx,
                                                       const model::Host& as) const override {
    runtime::Result<std::string> url =
        getAPIPath(EndpointId::Of(as).address, as.Username, as.Password);
    if (!url.ok()) return url.error();
    return vim::Session::Connect(ctx, *url, tls_ ? *tls_ : ConfiguredTls());
  }
  runtime::Result<bool> Active(const runtime::Context& ctx,
                               const vim::Session& session) const override {
    return vim::SessionIsActive(ctx, session);
  }
  runtime::Error Logout(const runtime::Context& ctx, const vim::Session& session) const override {
    return session.Logout(ctx);
  }

 private:
  const std::optional<vim::TlsSettings> tls_;
};

std::chrono::system_clock::time_point WallNow() {
  return std::chrono::system_clock::now();
}

}  // namespace

std::shared_ptr<const SessionSource> RealSessions(std::optional<vim::TlsSettings> tls) {
  return std::make_shared<const realSessions>(std::move(tls));
}

EndpointId EndpointId::Of(const model::Host& h) {
  EndpointId id;
  id.vcenter = !h.VCenterIP.empty();
  id.address = id.vcenter ? h.VCenterIP : h.Address;
  id.user = h.Username;
  id.password = h.Password;
  return id;
}

std::string EndpointId::Key() const {
  // NUL occurs in no address, user name or password, so the parts cannot
  // run into each other.
  std::string key = address;
  key += '\0';
  key += user;
  key += '\0';
  key += password;
  return key;
}

std::string EndpointId::Name() const {
  return (vcenter ? "vCenter " : "host ") + address;
}

const char* StateName(EndpointHealth::State state) {
  switch (state) {
    case EndpointHealth::State::kIdle:
      return "idle";
    case EndpointHealth::State::kLoggedIn:
      return "logged in";
    case EndpointHealth::State::kRefused:
      return "credentials refused";
    case EndpointHealth::State::kUnanswered:
      return "not answering";
    case EndpointHealth::State::kClosed:
      return "closed";
  }
  return "unknown";
}

bool IsEndpointError(const runtime::Error& err) {
  return err.As<StoredError>() != nullptr;
}

bool IsSessionLost(const runtime::Error& err) {
  return vim::IsNotAuthenticated(err);
}

Endpoint::Endpoint(EndpointId id, std::shared_ptr<const SessionSource> source,
                   std::shared_ptr<logger::Log> log, EndpointOptions options)
    : id_(std::move(id)), source_(std::move(source)), log_(std::move(log)), options_(options) {
  health_.since = WallNow();
}

Endpoint::~Endpoint() = default;

runtime::Error Endpoint::refusedLocked(std::chrono::steady_clock::time_point now, bool* probe) {
  using State = EndpointHealth::State;
  switch (health_.state) {
    case State::kClosed:
      return Stored(id_.Name(), runtime::Error::New("the endpoint is closed"));
    case State::kRefused:
      if (now < retryAt_) return health_.cause;
      return {};
    case State::kUnanswered:
      if (probing_ || now < nextProbe_) return health_.cause;
      probing_ = true;
      nextProbe_ = now + options_.probe_every;
      *probe = true;
      return {};
    default:
      return {};
  }
}

runtime::Result<std::shared_ptr<vim::Session>> Endpoint::Session(const runtime::Context& ctx,
                                                                 const model::Host& as,
                                                                 std::size_t slot) {
  if (ctx.Done()) return ctx.Err();
  bool probe = false;
  {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (runtime::Error err = refusedLocked(now, &probe)) return err;
    Slot& s = slots_[slot];
    if (!probe && s.session && now - s.used < options_.check_idle_after) {
      s.used = now;
      return s.session;
    }
  }
  // A probe that ends in any way lets the next one come in its time.
  struct ProbeDone {
    Endpoint* e;
    bool on;
    ~ProbeDone() {
      if (!on) return;
      std::lock_guard lock(e->mu_);
      e->probing_ = false;
    }
  } probeDone{this, probe};

  std::lock_guard oneLogin(loginMu_);
  std::shared_ptr<vim::Session> current;
  std::uint64_t retiredBefore = 0;
  {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    // Another caller may have logged in, or been refused, while this one
    // waited.
    if (health_.state == EndpointHealth::State::kClosed ||
        health_.state == EndpointHealth::State::kRefused) {
      bool ignored = false;
      if (runtime::Error err = refusedLocked(now, &ignored)) return err;
    }
    if (!probe && health_.state == EndpointHealth::State::kUnanswered) return health_.cause;
    Slot& s = slots_[slot];
    if (!probe && s.session && now - s.used < options_.check_idle_after) {
      s.used = now;
      return s.session;
    }
    current = s.session;
    retiredBefore = retired_[slot];
  }
  if (ctx.Done()) return ctx.Err();
  if (current) {
    auto [checkCtx, cancel] = runtime::WithTimeout(ctx, options_.probe_timeout);
    runtime::Result<bool> active = source_->Active(checkCtx, *current);
    cancel();
    if (active.ok() && *active) {
      answered();
      std::lock_guard lock(mu_);
      Slot& s = slots_[slot];
      if (s.session == current) s.used = std::chrono::steady_clock::now();
      return current;
    }
    if (!active.ok()) {
      if (ctx.Done()) return ctx.Err();
      if (vim::IsUnanswered(active.error()) || checkCtx.Done()) {
        unanswered(active.error());
        std::lock_guard lock(mu_);
        return health_.cause;
      }
    }
    // Lost, or the check failed otherwise: a new login tells.
    std::lock_guard lock(mu_);
    Slot& s = slots_[slot];
    if (s.session == current) s.session.reset();
  }
  return login(ctx, as, slot, retiredBefore);
}

runtime::Result<std::shared_ptr<vim::Session>> Endpoint::login(const runtime::Context& ctx,
                                                               const model::Host& as,
                                                               std::size_t slot,
                                                               std::uint64_t retiredBefore) {
  runtime::Result<std::shared_ptr<vim::Session>> got = source_->Login(ctx, as);
  if (got.ok()) {
    std::shared_ptr<vim::Session> session = std::move(got).value();
    std::weak_ptr<Endpoint> self = weak_from_this();
    session->SetObserver([self](const vim::Session& s, const runtime::Error& err) {
      if (std::shared_ptr<Endpoint> e = self.lock()) e->Observed(s, err);
    });
    bool closed = false;
    bool retired = false;
    EndpointHealth::State was = EndpointHealth::State::kIdle;
    {
      std::lock_guard lock(mu_);
      closed = health_.state == EndpointHealth::State::kClosed;
      retired = retired_[slot] != retiredBefore;
      if (!closed && !retired) {
        was = health_.state;
        troubled_ = false;
        Slot& s = slots_[slot];
        s.session = session;
        s.used = std::chrono::steady_clock::now();
        ++health_.logins;
        health_.state = EndpointHealth::State::kLoggedIn;
        health_.cause = {};
        health_.since = WallNow();
        backoff_ = std::chrono::nanoseconds{0};
      }
    }
    if (closed || retired) {
      // Closed, or the slot retired, while this login was under way: this
      // thread logged in, so it logs out. The caller may have ended with
      // the slot's user: the logout has a context of its own.
      auto [outCtx, cancel] =
          runtime::WithTimeout(runtime::ProcessContext(), options_.logout_timeout);
      (void)source_->Logout(outCtx, *session);
      cancel();
      if (closed) {
        std::lock_guard lock(mu_);
        return refusedLocked(std::chrono::steady_clock::now(), &closed);
      }
      if (ctx.Done()) return ctx.Err();
      return runtime::Error::New(id_.Name() +
                                 ": the session's slot was retired while it logged in");
    }
    if (log_ && was == EndpointHealth::State::kRefused) {
      log_->Info(logger::kNoTxid, "%s accepts the credentials of %s again", id_.Name(), id_.user);
    } else if (log_ && was == EndpointHealth::State::kUnanswered) {
      log_->Info(logger::kNoTxid, "%s answers again", id_.Name());
    }
    return session;
  }
  runtime::Error err = got.error();
  if (ctx.Done()) return err;
  if (vim::FaultType(err) == "InvalidLogin") {
    std::chrono::nanoseconds step{0};
    {
      std::lock_guard lock(mu_);
      backoff_ = backoff_.count() == 0
                     ? options_.refused_first_backoff
                     : std::min(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    backoff_ * options_.refused_backoff_factor),
                                options_.refused_longest_backoff);
      step = backoff_;
      retryAt_ = std::chrono::steady_clock::now() + step;
      ++health_.failedLogins;
      if (health_.state != EndpointHealth::State::kRefused) health_.since = WallNow();
      health_.state = EndpointHealth::State::kRefused;
      health_.cause = Stored(id_.Name() + " refuses the credentials of " + id_.user, err);
      health_.retryAt =
          WallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
      health_.backoff = step;
      err = health_.cause;
    }
    if (log_) {
      log_->Error(logger::kNoTxid, "EndpointLoginErr", "%v; no login is tried for its hosts for %s",
                  err,
                  runtime::FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(step)));
    }
    return err;
  }
  if (vim::IsUnanswered(err)) {
    unanswered(err);
    std::lock_guard lock(mu_);
    return health_.cause;
  }
  return err;
}

void Endpoint::unanswered(const runtime::Error& err) {
  runtime::Error stored;
  {
    std::lock_guard lock(mu_);
    if (health_.state == EndpointHealth::State::kUnanswered ||
        health_.state == EndpointHealth::State::kClosed) {
      return;
    }
    health_.state = EndpointHealth::State::kUnanswered;
    health_.cause = Stored(id_.Name() + " does not answer", err);
    health_.since = WallNow();
    nextProbe_ = std::chrono::steady_clock::now() + options_.probe_every;
    troubled_ = true;
    stored = health_.cause;
  }
  if (log_) {
    log_->Error(logger::kNoTxid, "EndpointErr", "%v; its hosts fail at once until it answers again",
                stored);
  }
}

void Endpoint::answered() {
  if (!troubled_) return;
  {
    std::lock_guard lock(mu_);
    if (health_.state != EndpointHealth::State::kUnanswered) return;
    bool any = false;
    for (const auto& [n, s] : slots_) any = any || s.session != nullptr;
    health_.state = any ? EndpointHealth::State::kLoggedIn : EndpointHealth::State::kIdle;
    health_.cause = {};
    health_.since = WallNow();
    troubled_ = false;
  }
  if (log_) log_->Info(logger::kNoTxid, "%s answers again", id_.Name());
}

void Endpoint::Lost(const vim::Session& session) {
  std::lock_guard lock(mu_);
  for (auto& [n, s] : slots_) {
    if (s.session.get() == &session) s.session.reset();
  }
}

void Endpoint::Observed(const vim::Session& session, const runtime::Error& err) {
  if (!err) {
    answered();
    return;
  }
  if (vim::IsNotAuthenticated(err)) {
    answered();
    Lost(session);
  } else if (vim::IsUnanswered(err)) {
    unanswered(err);
  } else {
    // A fault is an answer.
    answered();
  }
}

runtime::Result<std::shared_ptr<const HostIndex>> Endpoint::Index(
    const runtime::Context& ctx, const vim::Session& session,
    std::chrono::steady_clock::time_point freshSince,
    const std::function<runtime::Result<HostIndex>()>& read) {
  (void)ctx;
  std::lock_guard lock(index_->mu);
  if (index_->index && index_->session.lock().get() == &session && index_->readAt >= freshSince) {
    return index_->index;
  }
  const auto began = std::chrono::steady_clock::now();
  runtime::Result<HostIndex> got = read();
  if (!got.ok()) return got.error();
  index_->index = std::make_shared<const HostIndex>(std::move(got).value());
  index_->readAt = began;
  {
    std::lock_guard slots(mu_);
    index_->session.reset();
    for (const auto& [n, s] : slots_) {
      if (s.session.get() == &session) index_->session = s.session;
    }
  }
  return index_->index;
}

std::shared_ptr<runtime::Slots> Endpoint::EventCollectors(
    const std::function<std::size_t()>& count) {
  std::lock_guard lock(collectorsMu_);
  if (!collectors_)
    collectors_ = std::make_shared<runtime::Slots>(std::max<std::size_t>(1, count()));
  return collectors_;
}

EndpointHealth Endpoint::Health() const {
  std::lock_guard lock(mu_);
  return health_;
}

bool Endpoint::HasSlot(std::size_t slot) const {
  std::lock_guard lock(mu_);
  return slots_.count(slot) != 0;
}

runtime::Error Endpoint::Retire(const runtime::Context& ctx, std::size_t slot) {
  std::shared_ptr<vim::Session> session;
  {
    std::lock_guard lock(mu_);
    ++retired_[slot];
    auto it = slots_.find(slot);
    if (it == slots_.end()) return {};
    session = std::move(it->second.session);
    slots_.erase(it);
  }
  if (!session) return {};
  auto [outCtx, cancel] = runtime::WithTimeout(ctx, options_.logout_timeout);
  runtime::Error err = source_->Logout(outCtx, *session);
  cancel();
  if (err && log_) log_->Debug(logger::kNoTxid, "logging out of %s failed: %v", id_.Name(), err);
  return err;
}

runtime::Error Endpoint::Close(const runtime::Context& ctx) {
  std::vector<std::shared_ptr<vim::Session>> sessions;
  {
    std::lock_guard lock(mu_);
    if (health_.state == EndpointHealth::State::kClosed) return {};
    health_.state = EndpointHealth::State::kClosed;
    health_.since = WallNow();
    for (auto& [n, s] : slots_) {
      if (s.session) sessions.push_back(std::move(s.session));
    }
    slots_.clear();
  }
  runtime::Error first;
  for (const std::shared_ptr<vim::Session>& s : sessions) {
    auto [outCtx, cancel] = runtime::WithTimeout(ctx, options_.logout_timeout);
    runtime::Error err = source_->Logout(outCtx, *s);
    cancel();
    if (err && log_) log_->Debug(logger::kNoTxid, "logging out of %s failed: %v", id_.Name(), err);
    if (err && !first) first = err;
  }
  return first;
}

Endpoints::Endpoints(std::shared_ptr<const SessionSource> source, std::shared_ptr<logger::Log> log,
                     EndpointOptions options)
    : source_(std::move(source)), log_(std::move(log)), options_(options) {}

std::shared_ptr<Endpoint> Endpoints::Of(const model::Host& h) {
  EndpointId id = EndpointId::Of(h);
  std::string key = id.Key();
  std::lock_guard lock(mu_);
  std::shared_ptr<Endpoint>& e = endpoints_[key];
  if (!e) e = std::make_shared<Endpoint>(std::move(id), source_, log_, options_);
  return e;
}

void Endpoints::Retain(const runtime::Context& ctx, const std::vector<model::Host>& hosts) {
  std::set<std::string> named;
  for (const model::Host& h : hosts) named.insert(EndpointId::Of(h).Key());
  std::vector<std::shared_ptr<Endpoint>> leaving;
  {
    std::lock_guard lock(mu_);
    for (auto it = endpoints_.begin(); it != endpoints_.end();) {
      if (named.count(it->first) == 0) {
        leaving.push_back(std::move(it->second));
        it = endpoints_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::shared_ptr<Endpoint>& e : leaving) (void)e->Close(ctx);
}

std::map<std::string, EndpointHealth> Endpoints::Health() const {
  std::map<std::string, std::shared_ptr<Endpoint>> open;
  {
    std::lock_guard lock(mu_);
    open = endpoints_;
  }
  std::map<std::string, EndpointHealth> out;
  for (const auto& [key, e] : open) out[key] = e->Health();
  return out;
}

EndpointHealth Endpoints::HealthOf(const model::Host& h) const {
  std::shared_ptr<Endpoint> e;
  {
    std::lock_guard lock(mu_);
    auto it = endpoints_.find(EndpointId::Of(h).Key());
    if (it == endpoints_.end()) return {};
    e = it->second;
  }
  return e->Health();
}

std::vector<std::pair<EndpointId, EndpointHealth>> Endpoints::Snapshot() const {
  std::map<std::string, std::shared_ptr<Endpoint>> open;
  {
    std::lock_guard lock(mu_);
    open = endpoints_;
  }
  std::vector<std::pair<EndpointId, EndpointHealth>> out;
  for (const auto& [key, e] : open) out.emplace_back(e->id(), e->Health());
  return out;
}

}  // namespace vmwp::vmware
