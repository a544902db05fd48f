// A session with one vSphere endpoint (an ESXi host or a vCenter).
//
// Open() reads the service content without logging in; Connect() also logs
// in with the user information of the URL. After that the session is
// immutable apart from its cookie, and every member may be called from
// several threads at once. Calls are bounded by the caller's context and the
// transport's time-outs.
//
// Calls are made in the server's own API version (about.apiVersion), so that
// the server answers with every property it knows.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/envelope.h"
#include "vim/moref.h"
#include "vim/response.h"
#include "vim/service_content.h"
#include "vim/transport.h"

namespace vmwp::vim {

struct SessionOptions {
  TransportOptions transport;
  // The version RetrieveServiceContent is called with, before the server's
  // own version is known; every supported server understands it.
  std::string initial_api_version = "5.0";
};

class Session {
 public:
  // Connects to `sdk_url` ("https://host/sdk"; any user information is
  // ignored) and reads the service content.
  static runtime::Result<std::shared_ptr<Session>> Open(const runtime::Context& ctx,
                                                        std::string_view sdk_url,
                                                        const TlsSettings& tls,
                                                        const SessionOptions& options = {});

  // Open() and Login() with the URL's percent-encoded user information.
  static runtime::Result<std::shared_ptr<Session>> Connect(const runtime::Context& ctx,
                                                           std::string_view url,
                                                           const TlsSettings& tls,
                                                           const SessionOptions& options = {});

  runtime::Error Login(const runtime::Context& ctx, std::string_view user,
                       std::string_view password) const;
  runtime::Error Logout(const runtime::Context& ctx) const;

  // Calls `method` on `this_ref`; `body` writes the parameters after _this.
  runtime::Result<Response> Invoke(const runtime::Context& ctx, std::string_view method,
                                   const ManagedObjectReference& this_ref,
                                   const BodyWriter& body = {}) const;

  // The same, handing the elements that `stream` names to its handler while
  // the answer arrives; the Response holds the rest of the answer.
  runtime::Result<Response> Invoke(const runtime::Context& ctx, std::string_view method,
                                   const ManagedObjectReference& this_ref, const BodyWriter& body,
                                   ElementStream stream) const;

  const ServiceContent& content() const { return content_; }
  // The SOAP endpoint, without credentials.
  const std::string& url() const { return transport_->url(); }
  const std::string& api_version() const { return api_version_; }
  const Transport& transport() const { return *transport_; }

  Session(std::unique_ptr<Transport> transport, std::string api_version);

  // Told the outcome of every call (its error, empty for an answer) on the
  // calling thread: the session's owner follows its health through it. Set
  // once, before the session is shared; it must be cheap and thread-safe.
  using Observer = std::function<void(const Session&, const runtime::Error&)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  // What the session's users read once from the server and share while the
  // session lasts, such as the performance counter catalogue, by `key`:
  // made by `make` on the first call that succeeds (a failure is not kept);
  // callers at the same time wait for one making.
  template <class T>
  runtime::Result<std::shared_ptr<const T>> Shared(
      const std::string& key, const std::function<runtime::Result<T>()>& make) const {
    std::shared_ptr<Memo> memo = memo_(key);
    std::lock_guard lock(memo->mu);
    if (!memo->value) {
      runtime::Result<T> made = make();
      if (!made.ok()) return made.error();
      memo->value = std::make_shared<const T>(std::move(made).value());
    }
    return std::static_pointer_cast<const T>(memo->value);
  }

 private:
  struct Memo {
    std::mutex mu;  // held by the one caller that makes it
    std::shared_ptr<const void> value;
  };
  std::shared_ptr<Memo> memo_(const std::string& key) const;

  std::unique_ptr<Transport> transport_;
  std::string api_version_;
  Observer observer_;
  ServiceContent content_;
  mutable std::mutex memos_mu_;
  mutable std::map<std::string, std::shared_ptr<Memo>> memos_;
};

// Whether the server still knows the session as logged in, read from the
// session manager's currentSession, without ending or renewing anything. A
// NotAuthenticated answer is "false", not an error.
runtime::Result<bool> SessionIsActive(const runtime::Context& ctx, const Session& session);

}  // namespace vmwp::vim
