// A listener generation: the sender delivers what the host listeners hand
// over, one change at a time in hand-over order, with the broker path and
// the generation's transaction id, and the generation ends with its
// context, listeners included.
#include "broadcast/realtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes.h"
#include "logger/log_capture.h"
#include "support/eventually.h"

namespace vmwp::broadcast {
namespace {

using testing::Delivered;
using testing::FakeMetrics;
using testing::RecordingDelivery;
using testsupport::Eventually;

// Builds one change as a host listener would hand it over: the host's identifier as the only
// header, the broker path beside it, and the record as ready JSON text.
model::EventChangeData Change(std::string uuid, std::string broker, std::string json) {
  model::EventChangeData c;
  c.Header = {{"Lumora-Esxi-Host-Id", std::move(uuid)}};
  c.BrokerPath = std::move(broker);
  c.Data.json = std::move(json);
  return c;
}

TEST(RealtimeTest, TheSenderDeliversEveryHandedOverChangeUntilTheGenerationEnds) {
  auto log = logger::testing::CaptureLog("realtime-test");
  auto hm = std::make_shared<FakeMetrics>();
  // Each inner list belongs to one listener, so this is a generation with two hosts, u1 with three
  // changes and u2 with one.
  hm->listenerChanges = {
      {Change("u1", "/rel", "{\"a\":1}"), Change("u1", "/inv", "{\"a\":2}"),
       Change("u1", "/rel", "{\"a\":3}")},
      {Change("u2", "/rel", "{\"b\":1}")},
  };
  auto delivery = std::make_shared<RecordingDelivery>();
  realTimeEventBroadcaster rt(hm, "/vmware/data", delivery, log.log);
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  std::atomic<bool> ended{false};
  // `ctx` is a structured binding, which a lambda could not capture directly before C++20. The
  // init-capture also gives the thread its own copy.
  std::thread generation([&, ctx = ctx] {
    config::BrokerPath broker;
    rt.StartRealTimeEventListener(ctx, "tx-start", broker);
    ended = true;
  });
  ASSERT_TRUE(Eventually([&] { return delivery->Got().size() == 4; }));
  // `ended` is set only after the listener call returns, so this shows that the call goes on
  // blocking once all four changes are delivered.
  EXPECT_FALSE(ended);

  std::vector<std::string> first;  // the first listener's, in its order
  for (const Delivered& d : delivery->Got()) {
    EXPECT_EQ(d.dataPath, "/vmware/data");
    EXPECT_EQ(d.metricsType, "");
    EXPECT_FALSE(d.validate);
    const std::string uuid = d.headers.at("Lumora-Esxi-Host-Id");
    // Each JSON text occurs once, so it identifies the change and the broker path it must carry.
    const std::map<std::string, std::string> brokerOf = {
        {"{\"a\":1}", "/rel"}, {"{\"a\":2}", "/inv"}, {"{\"a\":3}", "/rel"}, {"{\"b\":1}", "/rel"}};
    const std::string broker = brokerOf.at(d.json);
    EXPECT_EQ(d.headers, (protocol::HeaderMap{{"Lumora-Esxi-Host-Id", uuid},
                                              {"Lumora-Plugin-Broker-Path", broker},
                                              {"X-Request-Id", "tx-start"}}))
        << d.json;
    if (uuid == "u1") first.push_back(d.json);
  }
  // Order is checked within the first listener only, as the two listeners' changes may interleave.
  EXPECT_EQ(first, (std::vector<std::string>{"{\"a\":1}", "{\"a\":2}", "{\"a\":3}"}));

  cancel();
  ASSERT_TRUE(Eventually([&] { return ended.load(); }));
  generation.join();
  EXPECT_TRUE(log.Has("Config reload stopping listening to previous event change"));
}

}  // namespace
}  // namespace vmwp::broadcast
