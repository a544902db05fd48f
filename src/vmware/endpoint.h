// One vSphere endpoint (a vCenter, or an ESXi host watched directly) with
// one user name and password, and the one owner of what the plugin keeps
// with it: its logged-in sessions (and with them their connections and
// counter catalogue), its host index and its health.
//
// Life: the registry (Endpoints) opens an endpoint when a host first names
// it; any number of hosts, kinds, listeners and heartbeats then use it at
// once; it is closed when the last of its hosts leaves the host list. Close()
// logs out, once, on the thread that closes it. Nothing is logged out in a
// destructor or when the last reference goes: at a process stop the sessions
// are left to expire on the servers.
//
// Sessions are kept logged in and reused across runs and kinds. A session
// that the server no longer knows (NotAuthenticated, an idle expiry, a
// restart) is logged in anew once for all its users: the first caller after
// the loss logs in while the others wait for that login. Sessions are kept
// apart by slot, for work a server limits per session (event collectors):
// slot 0 is the session everyone shares (runs, heartbeats, mappings, the
// events kind's collectors, within EventCollectors()); each generation of
// real-time listeners takes a slot from kFirstListenerSlot on for its one
// event stream.
//
// Health in one place. A login that the server refuses for the credentials
// (InvalidLogin) puts the endpoint in back-off: for every user at once, no
// login is tried before the step's end, and users get the stored error at
// once; each step is said once in the log ("vCenter ADDRESS refuses the
// credentials of USER: ...") and the next failed login lengthens the step.
// An endpoint that does not answer (no connection, or a call past its
// limits) fails its users at once with one stored error, said once in the
// log, until a probe (at most one at a time, every probe_every) finds it
// answering again.
//
// Thread-safe. An Endpoint is made with std::make_shared (its sessions
// report their calls' outcomes to it through a weak reference).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logger/log.h"
#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/slots.h"
#include "vim/session.h"
#include "vmware/host_index.h"

namespace vmwp::vmware {

// Every tunable of the endpoints, with its default and why.
struct EndpointOptions {
  // The first back-off after the server refused the credentials. Servers
  // lock an account after a few failures within minutes (vCenter's default:
  // 5 in 180 s), and the account is usually shared with people and other
  // tools: one try a minute at most keeps it clear of the lockout.
  std::chrono::nanoseconds refused_first_backoff = std::chrono::minutes(1);
  // Each further refusal multiplies the back-off, up to the longest: a
  // password that stays wrong costs a few logins an hour, yet a corrected
  // one is found within half an hour even without a host-list update (which
  // opens a new endpoint for the new password at once).
  double refused_backoff_factor = 2;
  std::chrono::nanoseconds refused_longest_backoff = std::chrono::minutes(30);
  // While the endpoint does not answer, one user at a time is let through
  // this often to see whether it answers again; the others fail at once.
  // Short enough that a recovered server is used within a few runs of a
  // kind, long enough that a dead one costs no host its own time-outs.
  std::chrono::nanoseconds probe_every = std::chrono::seconds(10);
  // The bound of a probe of a session that exists: a healthy server
  // answers such a small call at once.
  std::chrono::nanoseconds probe_timeout = std::chrono::seconds(20);
  // A session unused for this long is asked whether the server still knows
  // it before it is handed out (one small call): after a pause a server may
  // have expired or forgotten it, and every host of a run would otherwise
  // meet the loss on its own.
  std::chrono::nanoseconds check_idle_after = std::chrono::minutes(1);
  // The bound of each logout at Close(): the caller of Close (a host-list
  // update) must not wait long for a server that does not answer.
  std::chrono::nanoseconds logout_timeout = std::chrono::seconds(10);
};

// The session slot that every user shares.
inline constexpr std::size_t kSharedSlot = 0;
// The first slot of the real-time listeners' sessions.
inline constexpr std::size_t kFirstListenerSlot = 1;

// How an endpoint opens, checks and ends its sessions: the real server's
// calls (RealSessions), or a test's fake.
class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // A logged-in session with `as`'s credentials on its endpoint
  // (as.VCenterIP when set, else as.Address). `as` is the host that asked;
  // the error names it.
  virtual runtime::Result<std::shared_ptr<vim::Session>> Login(const runtime::Context& ctx,
                                                               const model::Host& as) const = 0;
  // Whether the server still knows `session` as logged in.
  virtual runtime::Result<bool> Active(const runtime::Context& ctx,
                                       const vim::Session& session) const = 0;
  virtual runtime::Error Logout(const runtime::Context& ctx, const vim::Session& session) const = 0;
};

// Logins with vim::Session::Connect, trusting `tls` (by default the
// configured trust, read at each login).
std::shared_ptr<const SessionSource> RealSessions(std::optional<vim::TlsSettings> tls = {});

// The identity of an endpoint: address, user name and password.
struct EndpointId {
  std::string address;  // the vCenter's for a managed host, the host's own for a direct one
  std::string user;
  std::string password;
  bool vcenter = false;  // named by a managed host (VCenterIP set)

  static EndpointId Of(const model::Host& h);
  // The registry's key (the three fields, NUL-separated).
  std::string Key() const;
  // "vCenter 10.0.0.1" or "host 10.0.0.7", as the log names it.
  std::string Name() const;
};

// What an endpoint is doing, for the status route and the status records.
struct EndpointHealth {
  enum class State {
    kIdle,        // no session yet, or none wanted
    kLoggedIn,    // a session is logged in and answering
    kRefused,     // the credentials were refused: backing off until retryAt
    kUnanswered,  // the endpoint does not answer
    kClosed,
  };
  State state = State::kIdle;
  runtime::Error cause;                             // why it is refused or unanswered
  std::chrono::system_clock::time_point since{};    // when the state began
  std::chrono::system_clock::time_point retryAt{};  // kRefused: the next login
  std::chrono::nanoseconds backoff{0};              // kRefused: the step now
  int logins = 0;                                   // successful logins so far
  int failedLogins = 0;                             // refused logins so far
};
const char* StateName(EndpointHealth::State state);

// True when `err` is an endpoint's stored error (refused credentials or
// no answer), handed out without a call: the endpoint said it once in the
// log, so users log it at debug level only.
bool IsEndpointError(const runtime::Error& err);
// True when `err` means a session was lost on the server
// (NotAuthenticated): a new session is worth one more try.
bool IsSessionLost(const runtime::Error& err);
// `work` once more when its first try met a lost session, after `lost` has
// told the session's owner: one loss costs one new login, and the work that
// met it is still done. Every retry on a lost session goes through here.
template <class T>
runtime::Result<T> OnceMoreIfSessionLost(const std::function<runtime::Result<T>()>& work,
                                         const std::function<void()>& lost) {
  runtime::Result<T> got = work();
  if (got.ok() || !IsSessionLost(got.error())) return got;
  lost();
  return work();
}

class Endpoint : public std::enable_shared_from_this<Endpoint> {
 public:
  Endpoint(EndpointId id, std::shared_ptr<const SessionSource> source,
           std::shared_ptr<logger::Log> log, EndpointOptions options = {});
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;
  // Drops the sessions without a call to the server.
  ~Endpoint();

  const EndpointId& id() const { return id_; }

  // The logged-in session of `slot`, logging in when there is none (or the
  // one there was is lost); `as` is the host asking, whose name the login's
  // error carries. During a back-off, while the endpoint does not answer,
  // and after Close, the stored error comes at once.
  runtime::Result<std::shared_ptr<vim::Session>> Session(const runtime::Context& ctx,
                                                         const model::Host& as,
                                                         std::size_t slot = kSharedSlot);

  // A user met `session` lost on the server: the next Session() of its slot
  // logs in anew. Reports of a session already replaced change nothing, so
  // the users that met one loss cause one login.
  void Lost(const vim::Session& session);
  // The outcome of a call on a session of this endpoint (the sessions it
  // hands out report every call themselves): a lost session, no answer, or
  // an answer.
  void Observed(const vim::Session& session, const runtime::Error& err);

  // The host index, read by `read` on `session` unless one read since
  // `freshSince` on the same session is kept; callers at the same time
  // share one read. A failed read is not kept.
  runtime::Result<std::shared_ptr<const HostIndex>> Index(
      const runtime::Context& ctx, const vim::Session& session,
      std::chrono::steady_clock::time_point freshSince,
      const std::function<runtime::Result<HostIndex>()>& read);

  EndpointHealth Health() const;

  // The places for event collectors that the events kind makes on the
  // shared session, one per collector while it lives: a server allows a
  // session only so many (EventManager.maxCollector). `count` gives their
  // number at the first call only, with the server's limit read once for
  // the endpoint's life; callers at the same time wait for that one read.
  std::shared_ptr<runtime::Slots> EventCollectors(const std::function<std::size_t()>& count);

  // The user of `slot` is done with it for good (a real-time listeners'
  // generation that ended): its session is logged out on this thread,
  // within logout_timeout, so that what the server keeps for it (event
  // collectors, filters) ends too. A later Session() of the slot logs in
  // anew.
  runtime::Error Retire(const runtime::Context& ctx, std::size_t slot);
  // Whether `slot` has been asked for since it was last retired.
  bool HasSlot(std::size_t slot) const;

  // Logs every session out (each within logout_timeout, bounded by `ctx`
  // too), on this thread, once: later calls of Close change nothing and
  // later Session() calls fail. Returns the first logout's error.
  runtime::Error Close(const runtime::Context& ctx);

 private:
  struct Slot {
    std::shared_ptr<vim::Session> session;         // null: none logged in
    std::chrono::steady_clock::time_point used{};  // last handed out or checked
  };
  // Fails at once with the stored error when the endpoint is refused,
  // unanswered (unless this caller is the probe) or closed; guarded by mu_.
  runtime::Error refusedLocked(std::chrono::steady_clock::time_point now, bool* probe);
  // Logs in for `slot`, with loginMu_ held; `retiredBefore` is the slot's
  // retirement count when the caller asked.
  runtime::Result<std::shared_ptr<vim::Session>> login(const runtime::Context& ctx,
                                                       const model::Host& as, std::size_t slot,
                                                       std::uint64_t retiredBefore);
  void unanswered(const runtime::Error& err);
  void answered();

  const EndpointId id_;
  const std::shared_ptr<const SessionSource> source_;
  const std::shared_ptr<logger::Log> log_;
  const EndpointOptions options_;

  // Held by the one caller that logs in (any slot) or checks a session, so
  // that a refused password costs one login per back-off step.
  std::mutex loginMu_;
  mutable std::mutex mu_;  // guards everything below
  std::map<std::size_t, Slot> slots_;
  // How often each slot was retired, never erased: a login that a
  // retirement overtook logs its session out rather than keep it for a
  // user that is gone.
  std::map<std::size_t, std::uint64_t> retired_;
  EndpointHealth health_;
  std::chrono::steady_clock::time_point retryAt_{};    // kRefused: next login
  std::chrono::nanoseconds backoff_{0};                // kRefused: the step now
  std::chrono::steady_clock::time_point nextProbe_{};  // kUnanswered
  bool probing_ = false;                               // kUnanswered: a probe is under way
  // Set while unanswered, so that the answers of a healthy endpoint's calls
  // cost no lock.
  std::atomic<bool> troubled_{false};
  struct IndexCache {
    std::mutex mu;                        // held by the one caller that reads
    std::weak_ptr<vim::Session> session;  // the session it was read on
    std::chrono::steady_clock::time_point readAt{};
    std::shared_ptr<const HostIndex> index;
  };
  const std::shared_ptr<IndexCache> index_ = std::make_shared<IndexCache>();
  std::mutex collectorsMu_;                     // held by the one caller that counts the places
  std::shared_ptr<runtime::Slots> collectors_;  // guarded by collectorsMu_
};

// The endpoints of a process: made by the hosts service (or a test) and
// handed to everyone who needs an endpoint. Thread-safe.
class Endpoints {
 public:
  explicit Endpoints(std::shared_ptr<const SessionSource> source, std::shared_ptr<logger::Log> log,
                     EndpointOptions options = {});

  // The open endpoint of `h` (its vCenter when it has one), opened now when
  // no host named it before.
  std::shared_ptr<Endpoint> Of(const model::Host& h);

  // The host list is now `hosts`: every endpoint that none of them names
  // is closed, on this thread, and forgotten (a host naming it again opens
  // it anew).
  void Retain(const runtime::Context& ctx, const std::vector<model::Host>& hosts);

  // The health of every open endpoint, by EndpointId::Key.
  std::map<std::string, EndpointHealth> Health() const;
  // The health of `h`'s endpoint; kIdle when it is not open.
  EndpointHealth HealthOf(const model::Host& h) const;
  // Every open endpoint with its health, in the order of their keys.
  std::vector<std::pair<EndpointId, EndpointHealth>> Snapshot() const;

 private:
  const std::shared_ptr<const SessionSource> source_;
  const std::shared_ptr<logger::Log> log_;
  const EndpointOptions options_;
  mutable std::mutex mu_;                                       // guards endpoints_
  std::map<std::string, std::shared_ptr<Endpoint>> endpoints_;  // by EndpointId::Key
};

}  // namespace vmwp::vmware
