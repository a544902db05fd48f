// The connections of the SOAP transport and of the probe client side by
// side: probes to many hosts never take the places an endpoint keeps for
// its own connections, a connection the server closed is not used again,
// and kept connections and TLS sessions never loosen the certificate
// checks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture_server.h"
#include "support/test_tls.h"
#include "vim/transport.h"
#include "vmware/probe_client.h"
#include "vsphere_front/front.h"

namespace vmwp::vmware {
namespace {

using vim::testing::CannedReply;
using vim::testing::FixtureServer;
using vim::testing::SeenRequest;

std::set<int> ClientPorts(const std::vector<SeenRequest>& seen) {
  std::set<int> ports;
  for (const auto& r : seen) ports.insert(r.client_port);
  return ports;
}

class ConnectionBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = FixtureServer::Start([](const SeenRequest&) {
      return CannedReply{200, vim::testing::Answer("Ping"), ""};
    });
    ASSERT_TRUE(server.ok()) << server.error().Text();
    server_ = std::move(server).value();
    tls_.caFile = server_->ca_file();
  }

  std::unique_ptr<FixtureServer> server_;
  vim::TlsSettings tls_;
};

// Many probe connections left idle (as probes of hundreds of hosts leave
// them) and still every SOAP call to the endpoint finds a kept connection:
// a handful serve calls made four at a time and the calls after them.
TEST_F(ConnectionBudgetTest, ProbesNeverTakeTheEndpointsConnections) {
  ProbeSettings settings;
  settings.tls = tls_;
  settings.max_idle_connections = 40;
  ProbeClient probes(settings);
  const std::string probeUrl = server_->url().substr(0, server_->url().find("/sdk")) + "/probe";
  std::vector<std::thread> threads;
  for (int i = 0; i < 40; ++i) {
    threads.emplace_back([&] {
      auto r = probes.Get(runtime::Context::Background(), probeUrl);
      EXPECT_TRUE(r.ok()) << r.error().Text();
    });
  }
  for (auto& th : threads) th.join();
  threads.clear();

  vim::Transport transport(server_->url(), tls_, {});
  const auto call = [&] {
    auto r = transport.Post(runtime::Context::Background(), "urn:vim25/8.0", "<ping/>");
    EXPECT_TRUE(r.ok() && r->status == 200) << (r.ok() ? r->body : r.error().Text());
  };
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) call();
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < 10; ++i) call();
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 50u);
  // Four at a time need four connections; a few more only if the machine
  // stalled a thread past the server's one-second keep-alive.
  EXPECT_LE(ClientPorts(seen).size(), 8u) << "the SOAP calls found no kept connection";
}

// The server drops a kept connection while it is idle: the next call goes
// out on a new connection and succeeds, and that one is kept in turn.
TEST_F(ConnectionBudgetTest, AConnectionTheServerClosedIsNotUsedAgain) {
  vim::Transport transport(server_->url(), tls_, {});
  const auto call = [&] {
    auto r = transport.Post(runtime::Context::Background(), "urn:vim25/8.0", "<ping/>");
    EXPECT_TRUE(r.ok() && r->status == 200) << (r.ok() ? r->body : r.error().Text());
    return server_->requests().back().client_port;
  };
  const int first = call();
  // The fixture server closes connections idle for a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const int second = call();
  EXPECT_NE(second, first);
  EXPECT_EQ(call(), second);
  EXPECT_EQ(server_->requests().size(), 3u);
}

// A kept connection and a resumable TLS session to a host that verified
// do not make a wrong CA or a name the certificate does not hold pass.
TEST(ProbeTrustTest, CachedConnectionsKeepTheChecks) {
  auto tls = testsupport::LoadTestTls();
  ASSERT_TRUE(tls.ok()) << tls.error().Text();
  tools::VsphereFrontOptions options;
  options.cert_file = tls->cert_file;
  options.key_file = tls->key_file;
  options.ca_file = tls->ca_file;
  // Reached as 127.0.0.1, which the certificate names, and as 127.0.0.10,
  // which it does not.
  options.listen_ip = "0.0.0.0";
  auto front = tools::VsphereFront::Start(options);
  ASSERT_TRUE(front.ok()) << front.error().Text();
  const std::string port = (*front)->address().substr((*front)->address().rfind(':') + 1);
  const std::string named = "https://127.0.0.1:" + port + "/sdk/vimService.wsdl";
  const std::string unnamed = "https://127.0.0.10:" + port + "/sdk/vimService.wsdl";

  ProbeSettings trusting;
  trusting.tls.caFile = tls->ca_file;
  ProbeClient client(trusting);
  const auto ctx = runtime::Context::Background();
  for (int i = 0; i < 3; ++i) {
    auto r = client.Get(ctx, named);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->status, 200);
  }
  auto wrongName = client.Get(ctx, unnamed);
  ASSERT_FALSE(wrongName.ok()) << "a name the certificate does not hold was accepted";
  EXPECT_NE(wrongName.error().Text().find("127.0.0.10"), std::string::npos)
      << wrongName.error().Text();
  auto again = client.Get(ctx, named);
  EXPECT_TRUE(again.ok()) << again.error().Text();

  // Any CA bundle that did not sign the front: the system's own.
  ProbeSettings other;
  other.tls.caFile = "/etc/ssl/certs/ca-certificates.crt";
  ProbeClient wrongCa(other);
  auto refused = wrongCa.Get(ctx, named);
  EXPECT_FALSE(refused.ok()) << "a certificate of a CA not trusted was accepted";
  EXPECT_TRUE(client.Get(ctx, named).ok());
}

}  // namespace
}  // namespace vmwp::vmware
