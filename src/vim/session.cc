/*
 * Opens a session with a vSphere endpoint and carries its SOAP calls. Open reads the service
 * content and adopts the server's API version; Connect then logs in through the session manager
 * named there. Login, Logout and the service content request go through Invoke, which builds the
 * request, feeds the arriving body to a ResponseReader and tells the observer the outcome. The API
 * version and content are written only in Open, before the session is handed out, so later calls
 * read them without a lock.
 */
#include "vim/session.h"

#include "vim/fault.h"
#include "vim/property_collector.h"
#include "vim/url.h"

namespace vmwp::vim {

Session::Session(std::unique_ptr<Transport> transport, std::string api_version)
    : transport_(std::move(transport)), api_version_(std::move(api_version)) {}

// Finds or creates the entry for `key`. The lock covers just the map; Shared makes the value under
// the entry's own mutex, so slow work for one key does not block callers of another.
std::shared_ptr<Session::Memo> Session::memo_(const std::string& key) const {
  std::lock_guard lock(memos_mu_);
  std::shared_ptr<Memo>& memo = memos_[key];
  if (!memo) memo = std::make_shared<Memo>();
  return memo;
}

runtime::Result<std::shared_ptr<Session>> Session::Open(const runtime::Context& ctx,
                                                        std::string_view sdk_url,
                                                        const TlsSettings& tls,
                                                        const SessionOptions& options) {
  auto endpoint = ParseEndpoint(sdk_url);
  if (!endpoint.ok()) return endpoint.error();
  auto session = std::make_shared<Session>(
      std::make_unique<Transport>(endpoint->Url(), tls, options.transport),
      options.initial_api_version);
  // ServiceInstance is the fixed starting reference: the other managers are known only from this
  // answer. The call therefore goes out with the initial API version.
  auto reply = session->Invoke(ctx, "RetrieveServiceContent",
                               ManagedObjectReference{"ServiceInstance", "ServiceInstance"});
  if (!reply.ok()) return reply.error();
  session->content_ = DecodeServiceContent(reply->returnval());
  // If the server reports "7.0", later calls send "urn:vim25/7.0" in place of "urn:vim25/5.0"; an
  // empty version keeps the initial one.
  if (!session->content_.about.apiVersion.empty()) {
    session->api_version_ = session->content_.about.apiVersion;
  }
  return session;
}

runtime::Result<std::shared_ptr<Session>> Session::Connect(const runtime::Context& ctx,
                                                           std::string_view url,
                                                           const TlsSettings& tls,
                                                           const SessionOptions& options) {
  auto endpoint = ParseEndpoint(url);
  if (!endpoint.ok()) return endpoint.error();
  auto session = Open(ctx, endpoint->Url(), tls, options);
  if (!session.ok()) return session.error();
  // Must follow Open, which fills in the sessionManager reference that Login calls.
  if (auto err = (*session)->Login(ctx, endpoint->user, endpoint->password)) return err;
  return std::move(session).value();
}

runtime::Error Session::Login(const runtime::Context& ctx, std::string_view user,
                              std::string_view password) const {
  auto reply = Invoke(ctx, "Login", content_.sessionManager, [&](SoapWriter& w) {
    w.Text("userName", user);
    w.Text("password", password);
  });
  return reply.error();
}

runtime::Error Session::Logout(const runtime::Context& ctx) const {
  return Invoke(ctx, "Logout", content_.sessionManager).error();
}

namespace {

// A login, a logout or the service content are small answers that a
// healthy server gives at once: a minute is plenty. Waits for updates are
// long polls. Everything else has the transport's limits.
CallLimits LimitsOf(std::string_view method) {
  CallLimits limits;
  if (method == "Login" || method == "Logout" || method == "RetrieveServiceContent") {
    limits.call_timeout = std::chrono::minutes(1);
  } else if (method == "WaitForUpdatesEx" || method == "WaitForUpdates") {
    limits.long_poll = true;
  }
  return limits;
}

}  // namespace

runtime::Result<Response> Session::Invoke(const runtime::Context& ctx, std::string_view method,
                                          const ManagedObjectReference& this_ref,
                                          const BodyWriter& body) const {
  // A default stream names no path, so the whole answer stays in the Response and counts against
  // kMaxKeptAnswer.
  return Invoke(ctx, method, this_ref, body, ElementStream{});
}

runtime::Result<Response> Session::Invoke(const runtime::Context& ctx, std::string_view method,
                                          const ManagedObjectReference& this_ref,
                                          const BodyWriter& body, ElementStream stream) const {
  std::string request = BuildRequest(method, this_ref, body);
  ResponseReader reader(method, transport_->url(), std::move(stream));
  auto reply = transport_->Post(
      ctx, "urn:vim25/" + api_version_, request,
      [&reader](std::string_view piece) { return reader.Feed(piece); }, LimitsOf(method));
  if (!reply.ok()) {
    // Without a reply there is nothing for the reader to judge. The observer is told here or after
    // Finish, so once per call on either path.
    if (observer_) observer_(*this, reply.error());
    return reply.error();
  }
  runtime::Result<Response> answer = reader.Finish(reply->status, reply->reason);
  // Faults and malformed answers reach the observer too, not just transport errors.
  if (observer_) observer_(*this, answer.error());
  return answer;
}

runtime::Result<bool> SessionIsActive(const runtime::Context& ctx, const Session& session) {
  auto result = RetrieveOne(ctx, session, session.content().sessionManager, {"currentSession"});
  if (!result.ok()) {
    // An expired session can show up as a fault of the whole call, handled here, or as a fault on
    // the single property, handled below.
    if (IsNotAuthenticated(result.error())) return false;
    return result.error();
  }
  const ObjectContent& obj = result->objects.front();
  if (auto err = MissingError(obj)) {
    if (IsNotAuthenticated(err)) return false;
    return err;
  }
  // With no fault reported, an unset currentSession means nobody is logged in, which gives false.
  return static_cast<bool>(obj.Get("currentSession"));
}

}  // namespace vmwp::vim
