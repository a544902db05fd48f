/*
 * Serves canned HTTPS replies on a loopback port from a thread of its own. Start registers one
 * handler for GET requests of any path, binds a free port and returns once the listener runs. Set
 * and Hits share the reply and hit maps with that handler under one mutex, so a test can change
 * replies while requests arrive. TrustTestCa stands apart from the server and sets the process
 * configuration that clients verify against.
 */
#include "probe_server.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <cstdlib>

#include "config/holder.h"
#include "support/test_tls.h"

namespace vmwp::vmware::testing {

struct ProbeServer::Impl {
  Impl(const char* cert, const char* key) : server(cert, key) {}
  httplib::SSLServer server;
  mutable std::mutex mu;
  std::map<std::string, ProbeReply> replies;
  std::map<std::string, int> hits;
};

runtime::Result<std::unique_ptr<ProbeServer>> ProbeServer::Start() {
  auto tls = testsupport::LoadTestTls();
  if (!tls.ok()) return tls.error();
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<ProbeServer> ps(new ProbeServer());
  ps->impl_ = std::make_unique<Impl>(tls->cert_file.c_str(), tls->key_file.c_str());
  // The handler and the thread capture the Impl, whose address stays the same when the
  // ProbeServer's pointer is moved to the caller.
  Impl* impl = ps->impl_.get();
  impl->server.set_tcp_nodelay(true);
  impl->server.set_keep_alive_max_count(1000);
  // The probe client keeps connections open; a short keep-alive lets the
  // server's workers end soon after the test.
  impl->server.set_keep_alive_timeout(1);
  impl->server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    // The reply is copied under the lock and sent without it. The hit is counted before the
    // lookup, so paths that answer 404 count too.
    ProbeReply reply{404, "not found", false};
    {
      std::lock_guard lock(impl->mu);
      ++impl->hits[req.path];
      auto it = impl->replies.find(req.path);
      if (it != impl->replies.end()) reply = it->second;
    }
    res.status = reply.status;
    if (reply.status == 204 || reply.status == 304) return;  // answers without a body
    if (!reply.truncate) {
      res.set_content(reply.body, "text/xml");
      return;
    }
    // The provider runs after this handler has returned, so it shares ownership of the body.
    auto body = std::make_shared<std::string>(reply.body);
    // A 14-byte body is announced as 1014 bytes: the call at offset 0 writes the 14, the next one
    // returns false and the connection ends 1000 bytes short.
    res.set_content_provider(body->size() + 1000, "text/xml",
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(body->data(), body->size());
                               return offset == 0;  // then give up half-way
                             });
  });
  ps->port_ = impl->server.bind_to_any_port("127.0.0.1");
  if (ps->port_ <= 0) return runtime::Error::New("probe server: cannot bind");
  ps->thread_ = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ps;
}

// Stopping makes listen_after_bind return, which lets the join finish; the Impl is freed only
// after that. If binding failed there is no thread to join.
ProbeServer::~ProbeServer() {
  if (impl_) impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

void ProbeServer::Set(const std::string& path, ProbeReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->replies[path] = std::move(reply);
}

int ProbeServer::Hits(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->hits.find(path);
  return it == impl_->hits.end() ? 0 : it->second;
}

std::string ProbeServer::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// The first call replaces the whole configuration with one that sets only the CA file. Later calls
// return the same trust and leave the configuration as it is.
vim::TlsSettings TrustTestCa() {
  static std::once_flag once;
  static vim::TlsSettings trust;
  std::call_once(once, [] {
    auto tls = testsupport::LoadTestTls();
    auto cfg = std::make_shared<config::Config>();
    if (tls.ok()) cfg->TLSCAFile = tls->ca_file;
    config::Holder().ReplaceConfig(cfg);
    trust.caFile = cfg->TLSCAFile;
  });
  return trust;
}

}  // namespace vmwp::vmware::testing
