// The endpoint over real sessions against a stand-in server that counts
// logins and logouts: one login for many users, a session the server
// forgot, refused credentials, a server that went away, and the close.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "fixture_server.h"
#include "logger/log_capture.h"
#include "vim/fault.h"
#include "vim/url.h"
#include "vmware/endpoint.h"

namespace vmwp::vmware {
namespace {

using vim::testing::Answer;
using vim::testing::Calls;
using vim::testing::CannedReply;
using vim::testing::Fixture;
using vim::testing::FixtureServer;
using vim::testing::SeenRequest;

// A server that knows one session at a time and can forget it.
struct Server {
  std::mutex mu;  // guards what follows
  std::string password = "right";
  std::string valid;  // the cookie of the session it knows; empty: none
  int logins = 0, logouts = 0;

  CannedReply Answer(const SeenRequest& r) {
    std::lock_guard lock(mu);
    if (Calls(r, "RetrieveServiceContent")) return {200, Fixture("service_content_esx.xml"), ""};
    if (Calls(r, "Login")) {
      ++logins;
      if (r.body.find("<password>" + password + "</password>") == std::string::npos) {
        return {500, Fixture("fault_invalid_login.xml"), ""};
      }
      valid = "vmware_soap_session=\"s" + std::to_string(logins) + "\"";
      return {200, vim::testing::Answer("Login", "<returnval><key>k</key></returnval>"),
              valid + "; Path=/; HttpOnly; Secure;"};
    }
    if (valid.empty() || r.cookie != valid) {
      return {500, Fixture("fault_not_authenticated.xml"), ""};
    }
    if (Calls(r, "Logout")) {
      ++logouts;
      valid.clear();
      return {200, vim::testing::Answer("Logout"), ""};
    }
    return {200, Fixture("page1.xml"), ""};
  }
};

class EndpointServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = FixtureServer::Start([this](const SeenRequest& r) { return server_.Answer(r); });
    ASSERT_TRUE(started.ok()) << started.error().Text();
    fixture_ = std::move(started).value();
    vim::TlsSettings tls;
    tls.caFile = fixture_->ca_file();
    host_.Address = vim::ParseEndpoint(fixture_->url())->host;
    host_.Username = "monitor";
    host_.Password = "right";
    endpoint_ = std::make_shared<Endpoint>(EndpointId::Of(host_), RealSessions(tls), log_.log);
  }

  // `users` at once, each making one call on the session it got.
  std::vector<runtime::Error> Users(int users) {
    std::vector<runtime::Error> errs(users);
    std::vector<std::thread> threads;
    for (int i = 0; i < users; ++i) {
      threads.emplace_back([this, &errs, i] {
        auto s = endpoint_->Session(runtime::Context::Background(), host_);
        if (!s.ok()) {
          errs[i] = s.error();
          return;
        }
        auto r = (*s)->Invoke(runtime::Context::Background(), "RetrievePropertiesEx",
                              (*s)->content().propertyCollector);
        errs[i] = r.error();
      });
    }
    for (std::thread& t : threads) t.join();
    return errs;
  }
  int Logins() {
    std::lock_guard lock(server_.mu);
    return server_.logins;
  }

  Server server_;
  std::unique_ptr<FixtureServer> fixture_;
  model::Host host_;
  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("endpoint-server-test");
  std::shared_ptr<Endpoint> endpoint_;
};

TEST_F(EndpointServerTest, UsersShareOneLoginAndALostSessionCostsOneMore) {
  for (int run = 0; run < 3; ++run) {
    for (const runtime::Error& err : Users(8)) EXPECT_FALSE(err) << err.Text();
  }
  EXPECT_EQ(Logins(), 1);

  {
    std::lock_guard lock(server_.mu);
    server_.valid.clear();  // an idle time-out, an administrator, a restart
  }
  // The users of the run that meets the loss fail with it; the sessions
  // report it to the endpoint themselves.
  for (const runtime::Error& err : Users(8)) {
    if (err) {
      EXPECT_TRUE(IsSessionLost(err)) << err.Text();
    }
  }
  for (int run = 0; run < 3; ++run) {
    for (const runtime::Error& err : Users(8)) EXPECT_FALSE(err) << err.Text();
  }
  EXPECT_EQ(Logins(), 2) << "one new login for every user";
}

TEST_F(EndpointServerTest, RefusedCredentialsCostOneLoginForEveryUser) {
  {
    std::lock_guard lock(server_.mu);
    server_.password = "changed";
  }
  for (int run = 0; run < 3; ++run) {
    for (const runtime::Error& err : Users(10)) {
      ASSERT_TRUE(err);
      EXPECT_EQ(vim::FaultType(err), "InvalidLogin") << err.Text();
      EXPECT_TRUE(IsEndpointError(err));
    }
  }
  EXPECT_EQ(Logins(), 1);
  EXPECT_EQ(endpoint_->Health().state, EndpointHealth::State::kRefused);
  EXPECT_EQ(log_.Count("refuses the credentials of monitor"), 1) << log_.Text();
}

TEST_F(EndpointServerTest, AServerThatWentAwayFailsEveryUserAtOnce) {
  for (const runtime::Error& err : Users(2)) EXPECT_FALSE(err) << err.Text();
  fixture_.reset();  // nothing listens on its port any more
  int stored = 0;
  for (int run = 0; run < 3; ++run) {
    for (const runtime::Error& err : Users(10)) {
      ASSERT_TRUE(err);
      stored += IsEndpointError(err) ? 1 : 0;
    }
  }
  // The calls under way when it went meet it themselves; every later user
  // gets the endpoint's one error without a call.
  EXPECT_GE(stored, 20);
  EXPECT_EQ(endpoint_->Health().state, EndpointHealth::State::kUnanswered);
  EXPECT_EQ(log_.Count("does not answer"), 1) << log_.Text();
}

TEST_F(EndpointServerTest, CloseLogsOutOnce) {
  for (const runtime::Error& err : Users(4)) EXPECT_FALSE(err) << err.Text();
  EXPECT_FALSE(endpoint_->Close(runtime::Context::Background()));
  EXPECT_FALSE(endpoint_->Close(runtime::Context::Background()));
  endpoint_.reset();
  std::lock_guard lock(server_.mu);
  EXPECT_EQ(server_.logouts, 1);
  EXPECT_EQ(server_.logins, 1);
}

}  // namespace
}  // namespace vmwp::vmware
