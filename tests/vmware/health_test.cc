// Health checks: which answers count as up, what the record says either
// way, and that many heartbeats may share the probe client.
#include "vmware/health.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "probe_server.h"
#include "vmware/probe_client.h"

namespace vmwp::vmware {
namespace {

// Runs getHealth and ProbeClient against a local TLS server and checks the state, error and
// address they report. The fixture starts a new server for each test and keeps the trust settings
// that accept its certificate. A test first sets the answer for kWsdlPath and then makes the
// check, which asks for that path. The later tests turn to getClient, which hands out one shared
// client per trust setting.
constexpr const char* kWsdlPath = "/sdk/vimService.wsdl";

class HealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = testing::TrustTestCa();
    auto server = testing::ProbeServer::Start();
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use server_
    // without checking it for null.
    ASSERT_TRUE(server.ok()) << server.error().Text();
    server_ = std::move(server).value();
  }
  std::unique_ptr<testing::ProbeServer> server_;
  vim::TlsSettings tls_;
};

TEST_F(HealthTest, StatusDecidesTheState) {
  struct Case {
    int status;
    std::string state;
    std::string error;
  };
  // Both 2xx rows count as up, even the one without content. The 302 is reported with its own
  // code, as a state of its own and not as success.
  const Case cases[] = {
      {200, "poweredOn", ""},
      {204, "poweredOn", ""},
      {302, "poweredOff", "unexpected response code 302"},
      {404, "poweredOff", "unexpected response code 404"},
      {503, "poweredOff", "unexpected response code 503"},
  };
  for (const Case& c : cases) {
    server_->Set(kWsdlPath, {c.status, "<definitions/>", false});
    // The third argument is the name written into the record, the fourth the address that is
    // probed. They differ here so that a mix-up would show.
    HealthResult r =
        getHealth(runtime::Context::Background(), tls_, "vc.example:443", server_->address());
    EXPECT_EQ(r.status.State, c.state) << c.status;
    EXPECT_EQ(r.status.Error, c.error) << c.status;
    EXPECT_EQ(r.error.Text(), c.error) << c.status;
    EXPECT_EQ(r.status.Type, "ESXi");
    // The record names the session's endpoint, not the probed address.
    EXPECT_EQ(r.status.Address, "vc.example:443");
    EXPECT_TRUE(r.status.UUID.empty());
    EXPECT_TRUE(r.status.EventTimestampUtc.IsZero());
  }
}

TEST_F(HealthTest, UnreachableOrCancelledIsPoweredOff) {
  HealthResult r = getHealth(runtime::Context::Background(), tls_, "h", "127.0.0.1:1");
  EXPECT_EQ(r.status.State, "poweredOff");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.status.Error, r.error.Text());
  // The caller passes only host and port; the error must show the full URL, with the scheme and
  // path that getHealth puts around them.
  EXPECT_NE(r.error.Text().find("https://127.0.0.1:1/sdk/vimService.wsdl"), std::string::npos);

  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  // Cancelled before the check starts, while the server is set to answer 200, so only the
  // cancellation can explain the powered-off state.
  cancel();
  server_->Set(kWsdlPath, {200, "", false});
  r = getHealth(ctx, tls_, "h", server_->address());
  EXPECT_EQ(r.status.State, "poweredOff");
  EXPECT_TRUE(r.error.Is(runtime::Canceled())) << r.error.Text();
}

// A probe answer is kept whole, so one larger than the bound is an error
// naming the address instead of memory taken without end.
TEST_F(HealthTest, AnAnswerPastTheBoundIsAnError) {
  ProbeSettings settings;
  settings.tls = tls_;
  // 1 << 20 is 1048576 bytes, which the error text below gives as 1 MB. The bound is inclusive: a
  // body of exactly this size is returned whole, and one byte more is an error.
  settings.max_body = 1 << 20;
  ProbeClient client(settings);
  const std::string url = "https://" + server_->address() + kWsdlPath;
  server_->Set(kWsdlPath, {200, std::string(settings.max_body, 'x'), false});
  auto fits = client.Get(runtime::Context::Background(), url);
  ASSERT_TRUE(fits.ok()) << fits.error().Text();
  EXPECT_EQ(fits->body.size(), settings.max_body);

  server_->Set(kWsdlPath, {200, std::string(settings.max_body + 1, 'x'), false});
  auto over = client.Get(runtime::Context::Background(), url);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().Text(), "Get \"" + url + "\": the answer is larger than 1 MB");
}

// A reload that changes the trust reaches the probes: each trust setting has
// its client.
TEST_F(HealthTest, EachTrustSettingHasItsClient) {
  // Each variant differs from tls_ in one field, so the test shows that both the verify switch and
  // the CA file take part in choosing the client.
  vim::TlsSettings other = tls_;
  other.insecureSkipVerify = !tls_.insecureSkipVerify;
  vim::TlsSettings noCa = tls_;
  noCa.caFile = "";
  // The copy is another object with equal values, so getting the same client back proves that
  // settings are compared by value.
  EXPECT_EQ(&getClient(tls_), &getClient(vim::TlsSettings(tls_)));
  EXPECT_NE(&getClient(tls_), &getClient(other));
  EXPECT_NE(&getClient(tls_), &getClient(noCa));
  EXPECT_EQ(getClient(other).settings().tls.insecureSkipVerify, other.insecureSkipVerify);
  // Without the test CA the server's certificate does not verify.
  server_->Set(kWsdlPath, {200, "<definitions/>", false});
  EXPECT_EQ(getHealth(runtime::Context::Background(), noCa, "h", server_->address()).status.State,
            "poweredOff");
  // The same server and answer now succeed with the test CA, so the failure just before came from
  // the trust setting, not from the server.
  EXPECT_EQ(getHealth(runtime::Context::Background(), tls_, "h", server_->address()).status.State,
            "poweredOn");
}

TEST_F(HealthTest, ConcurrentChecksShareOneClient) {
  server_->Set(kWsdlPath, {200, "<definitions/>", false});
  std::vector<std::thread> threads;
  // Both vectors have their full size before any thread starts, and each thread writes only its
  // own element, so no lock is needed. They are read after the joins.
  std::vector<const ProbeClient*> seen(4);
  std::vector<int> up(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = &getClient(tls_);
      for (int i = 0; i < 5; ++i) {
        // The comparison adds 1 for each check that finds the host up, so a thread with no failure
        // ends at 5.
        up[t] +=
            getHealth(runtime::Context::Background(), tls_, "h", server_->address()).status.State ==
            "poweredOn";
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(up[t], 5);
  }
  // 4 threads with 5 checks each make 20 requests: a check sends exactly one, with no retry or
  // extra probe.
  EXPECT_EQ(server_->Hits(kWsdlPath), 20);
}

TEST(ProbeSettings, DefaultsFollowTheTable) {
  ProbeSettings s;
  EXPECT_EQ(s.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(s.request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(s.tcp_keepalive, std::chrono::seconds(30));
  EXPECT_EQ(s.idle_connection_timeout, std::chrono::seconds(90));
  EXPECT_EQ(s.expect_continue_timeout, std::chrono::seconds(1));
  EXPECT_EQ(s.max_idle_connections, 16u);
  // Certificates are verified unless a caller turns that off.
  EXPECT_FALSE(s.tls.insecureSkipVerify);
}

}  // namespace
}  // namespace vmwp::vmware
