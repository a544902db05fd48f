// The listener streams' sessions from an endpoint: the streams of one slot
// share its session, and the streams that lost it share one new login;
// each slot has a session of its own, apart from the one everyone shares.
#include "vmware/listener_sessions.h"

#include <gtest/gtest.h>

#include <atomic>

#include "logger/log_capture.h"

namespace vmwp::vmware {
namespace {

// Logins counted; every session stays known to the server.
class CountingSource final : public SessionSource {
 public:
  runtime::Result<std::shared_ptr<vim::Session>> Login(const runtime::Context&,
                                                       const model::Host&) const override {
    ++logins;
    return std::make_shared<vim::Session>(nullptr, "7.0");
  }
  runtime::Result<bool> Active(const runtime::Context&, const vim::Session&) const override {
    return true;
  }
  runtime::Error Logout(const runtime::Context&, const vim::Session&) const override { return {}; }
  mutable std::atomic<int> logins{0};
};

TEST(ListenerSessionsTest, StreamsThatLostOneSessionShareOneNewLogin) {
  auto source = std::make_shared<CountingSource>();
  model::Host h;
  h.Address = "10.0.0.1";
  h.VCenterIP = "10.0.0.100";
  h.Username = "monitor";
  h.Password = "secret";
  auto log = logger::testing::CaptureLog("listener-sessions-test");
  auto endpoint = std::make_shared<Endpoint>(EndpointId::Of(h), source, log.log);
  const runtime::Context ctx = runtime::Context::Background();
  // Two streams of the first listener slot, one of the next.
  ListenerSessions a = ListenerSessionsOf(endpoint, h, kFirstListenerSlot);
  ListenerSessions b = ListenerSessionsOf(endpoint, h, kFirstListenerSlot);
  ListenerSessions other = ListenerSessionsOf(endpoint, h, kFirstListenerSlot + 1);

  auto first = a(ctx, nullptr);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_EQ(b(ctx, nullptr).value(), *first);
  EXPECT_EQ(source->logins, 1);
  auto apart = other(ctx, nullptr);
  ASSERT_TRUE(apart.ok());
  EXPECT_NE(*apart, *first);
  auto shared = endpoint->Session(ctx, h);
  ASSERT_TRUE(shared.ok());
  EXPECT_NE(*shared, *first) << "the listeners' slot is not the one everyone shares";
  EXPECT_EQ(source->logins, 3);

  // Both streams of the slot lost its session: one login between them.
  auto renewed = a(ctx, first->get());
  ASSERT_TRUE(renewed.ok());
  EXPECT_NE(*renewed, *first);
  EXPECT_EQ(b(ctx, first->get()).value(), *renewed);
  EXPECT_EQ(source->logins, 4);
  // The other slot and the shared session are untouched.
  EXPECT_EQ(other(ctx, nullptr).value(), *apart);
  EXPECT_EQ(endpoint->Session(ctx, h).value(), *shared);
  EXPECT_EQ(source->logins, 4);
  EXPECT_FALSE(endpoint->Close(ctx));
}

}  // namespace
}  // namespace vmwp::vmware
