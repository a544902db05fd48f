/*
 * Runs an HTTPS server on a loopback port inside the test process and answers each POST to /sdk
 * with what the test's handler returns. Start loads the test certificates, registers the route,
 * binds a port and then serves from its own thread. Every request is recorded under a mutex before
 * the handler sees it, and requests() hands out a copy of that record. The destructor stops the
 * server and then joins the thread.
 */
#include "fixture_server.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_tls.h"

namespace vmwp::vim::testing {

// The handler is set before the server listens and is not changed afterwards. The mutex guards
// seen, which server threads append to while the test may be reading it.
struct FixtureServer::Impl {
  Impl(const char* cert, const char* key) : server(cert, key) {}
  httplib::SSLServer server;
  Handler handler;
  mutable std::mutex mu;
  std::vector<SeenRequest> seen;
};

// Without VMWP_SOURCE_DIR the path is relative to the working directory. A missing file gives a
// text with its path instead of an error, so it surfaces in whatever then fails to parse it.
std::string Fixture(const std::string& name) {
  const char* root = std::getenv("VMWP_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/tests/vim/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "missing fixture " + path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The blank or bracket after the name keeps a longer method name with the same beginning from
// matching: Login is not found in a body that calls LoginByToken. An element with a namespace
// prefix does not match either.
bool Calls(const SeenRequest& r, const std::string& method) {
  return r.body.find("<" + method + " ") != std::string::npos ||
         r.body.find("<" + method + ">") != std::string::npos;
}

std::string Answer(const std::string& method, const std::string& inner) {
  return "<?xml version=\"1.0\"?><soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><" +
         method + "Response xmlns=\"urn:vim25\">" + inner + "</" + method +
         "Response></soapenv:Body></soapenv:Envelope>";
}

runtime::Result<std::unique_ptr<FixtureServer>> FixtureServer::Start(Handler handler) {
  auto tls = testsupport::LoadTestTls();
  if (!tls.ok()) return tls.error();
  std::unique_ptr<FixtureServer> fs(new FixtureServer());
  fs->ca_file_ = tls->ca_file;
  fs->impl_ = std::make_unique<Impl>(tls->cert_file.c_str(), tls->key_file.c_str());
  // The lambdas below keep this raw pointer. It stays valid when the unique_ptr to the server is
  // handed to the caller, since the Impl itself does not move.
  Impl* impl = fs->impl_.get();
  impl->handler = std::move(handler);
  impl->server.set_tcp_nodelay(true);
  impl->server.set_keep_alive_max_count(1000);
  // Clients keep their connections for the next session; a short
  // keep-alive lets the server's workers, and so the test, end soon after.
  impl->server.set_keep_alive_timeout(1);
  impl->server.Post("/sdk", [impl](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.get_header_value("SOAPAction"), req.get_header_value("Cookie"),
                     req.get_header_value("Accept-Encoding"), req.body, req.remote_port};
    {
      // The lock ends before the handler runs, so a handler can take its time or look at
      // requests() without blocking on it.
      std::lock_guard lock(impl->mu);
      impl->seen.push_back(seen);
    }
    CannedReply reply = impl->handler(seen);
    res.status = reply.status;
    if (!reply.set_cookie.empty()) res.set_header("Set-Cookie", reply.set_cookie);
    res.set_content(reply.body, "text/xml; charset=utf-8");
  });
  // Binding happens before the thread starts, so url() has its port and a failure can be returned
  // with no thread to join.
  fs->port_ = impl->server.bind_to_any_port("127.0.0.1");
  if (fs->port_ <= 0) return runtime::Error::New("fixture server: cannot bind");
  // Start returns only after the server reports that it is running, so a client can connect at
  // once and the destructor has a running server to stop.
  fs->thread_ = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return fs;
}

FixtureServer::~FixtureServer() {
  if (impl_) impl_->server.stop();
  // The thread works on the Impl, so it has to end before the members are destroyed.
  if (thread_.joinable()) thread_.join();
}

std::string FixtureServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/sdk";
}

std::vector<SeenRequest> FixtureServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

}  // namespace vmwp::vim::testing
