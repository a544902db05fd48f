// A session with the in-process fixture server standing in for an ESXi
// host: the service content comes from the ESX fixture, every other call is
// answered by the test's table of methods. For what the simulator cannot
// show: paging, real servers' answers, methods it lacks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fixture_server.h"
#include "runtime/context.h"
#include "vim/session.h"

namespace vmwp::vim::testing {

// The method a request calls: the element after <soapenv:Body>.
inline std::string MethodOf(const SeenRequest& r) {
  const std::string open = "<soapenv:Body><";
  size_t at = r.body.find(open);
  if (at == std::string::npos) return {};
  at += open.size();
  return r.body.substr(at, r.body.find_first_of(" >", at) - at);
}

class FakeEndpoint {
 public:
  // Answers by method name; a method missing from the table gets a 500.
  using Table = std::map<std::string, std::function<CannedReply(const SeenRequest&)>>;

  explicit FakeEndpoint(Table table) {
    auto server = FixtureServer::Start([table = std::move(table)](const SeenRequest& r) {
      std::string method = MethodOf(r);
      if (method == "RetrieveServiceContent") {
        return CannedReply{200, Fixture("service_content_esx.xml"), ""};
      }
      auto it = table.find(method);
      if (it == table.end()) return CannedReply{500, "no handler for " + method, ""};
      return it->second(r);
    });
    EXPECT_TRUE(server.ok()) << server.error().Text();
    if (!server.ok()) return;
    server_ = std::move(server).value();
    auto session = Session::Open(runtime::Context::Background(), server_->url(),
                                 TlsSettings{false, server_->ca_file()});
    EXPECT_TRUE(session.ok()) << session.error().Text();
    if (session.ok()) session_ = *session;
  }

  const Session* session() const { return session_.get(); }
  // The session for those that hold a share of it.
  std::shared_ptr<Session> shared_session() const { return session_; }
  // Calls made after the service content.
  std::vector<std::string> Methods() const {
    std::vector<std::string> out;
    for (const SeenRequest& r : server_->requests()) {
      std::string m = MethodOf(r);
      if (m != "RetrieveServiceContent") out.push_back(m);
    }
    return out;
  }
  std::vector<SeenRequest> Requests() const { return server_->requests(); }

 private:
  std::unique_ptr<FixtureServer> server_;
  std::shared_ptr<Session> session_;
};

inline CannedReply Ok(const std::string& method, const std::string& inner) {
  return CannedReply{200, Answer(method, inner), ""};
}

}  // namespace vmwp::vim::testing
