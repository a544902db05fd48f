/*
 * Checks GetHostsDetails against a client that returns a prepared answer instead of talking to the
 * agent. The success test follows one call from the configuration to the arguments the client
 * receives, then from the quoted body to the bare payload. The failure test covers an error from
 * the client and a status of 500. In both, the captured log matters as much as the result, since
 * the payload itself must not appear there.
 */
#include <gtest/gtest.h>

#include "logger/log_capture.h"
#include "protocol/header_keys.h"
#include "webfunction/web_function_service.h"

namespace vmwp::webfunction {
namespace {

// Answers the web-function call with a canned result and keeps what it was
// asked.
class CannedClient final : public agent::Client {
 public:
  explicit CannedClient(runtime::Result<protocol::Response> answer) : answer_(std::move(answer)) {}

  void DataPersist(bool) override {}
  runtime::Result<protocol::Response> Send(std::string_view, std::string_view,
                                           std::string_view) override {
    // The other request operations return an error, so a service that picked the wrong one fails
    // the test with "unexpected operation".
    return Unexpected();
  }
  runtime::Result<protocol::Response> SendHeartBeatToAgentCore(
      std::string_view, std::string_view, const agent::Body&, const protocol::HeaderMap&) override {
    return Unexpected();
  }
  runtime::Result<protocol::Response> SendJSON(std::string_view, std::string_view,
                                               const agent::Body&) override {
    return Unexpected();
  }
  runtime::Result<protocol::Response> SendJSONWithExtraHeader(
      std::string_view txid, std::string_view path, const agent::Body& body,
      const protocol::HeaderMap& headers) override {
    // The arguments are copied into owned strings, since the views need not outlive the call and
    // the test reads them afterwards.
    txid_ = txid;
    path_ = path;
    had_body_ = body.present();
    headers_ = headers;
    return answer_;
  }
  runtime::Result<protocol::Response> SendRequest(std::string_view, std::string_view,
                                                  const protocol::Request&) override {
    return Unexpected();
  }
  void SetUserAgent(std::string) override {}

  std::string txid_, path_;
  // Starts as true, so the test's expectation of false holds only if the call was really made
  // without a body.
  bool had_body_ = true;
  protocol::HeaderMap headers_;

 private:
  static runtime::Error Unexpected() { return runtime::Error::New("unexpected operation"); }
  runtime::Result<protocol::Response> answer_;
};

protocol::Response Answer(int status, std::optional<std::string> body) {
  protocol::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(GetHostsDetailsTest, CallsTheWebFunctionAndStripsTheStringWrapping) {
  auto log = logger::testing::CaptureLog("wf-details-ok");
  serviceImpl svc(log.log, {});
  // The body is 12 bytes: two quotes, a line end and the 9 characters of dev1:W10=. Those 9 are
  // what must come back, and the size the log line reports.
  CannedClient client(Answer(200, "\"dev1:W10=\"\n"));
  config::Config cfg;
  // Name and path are made up here, so finding them in the call proves that they come from the
  // configuration.
  cfg.WebFunctionName = "Fn";
  cfg.AgentPath.WebFunction = "/custom/wf";

  auto got = svc.GetHostsDetails("tx-1", client, cfg);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "dev1:W10=");
  EXPECT_EQ(client.txid_, "tx-1");
  EXPECT_EQ(client.path_, "/custom/wf");
  EXPECT_FALSE(client.had_body_);
  // The whole map is compared, so an additional header fails the test as much as a missing one.
  EXPECT_EQ(client.headers_, (protocol::HeaderMap{
                                 {std::string(protocol::kRequestID), "tx-1"},
                                 {std::string(protocol::kPluginWebFunctionName), "Fn"},
                                 {std::string(protocol::kPluginProviderName), "VmwareHostsDetails"},
                             }));
  EXPECT_NE(log.Text().find(" tx-1 "), std::string::npos) << log.Text();
  // The payload (credentials, however encoded) is never logged, only its size.
  EXPECT_NE(log.Text().find("INFO   Data from web Function in string <9 bytes, not shown>\n"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(log.Text().find("W10="), std::string::npos) << log.Text();
}

TEST(GetHostsDetailsTest, FailuresAreLoggedUnderWebFunctionErr) {
  struct Case {
    std::string name;
    runtime::Result<protocol::Response> answer;
    std::string error, logged;
  };
  // The client's error reaches the caller unchanged, and the log puts its own words in front. The
  // 500 answer carries a well-formed payload to show that the status decides before the body is
  // used.
  const Case cases[] = {
      {"send error", runtime::Error::New("message to /vmware/webfunction did not reach"),
       "message to /vmware/webfunction did not reach",
       "ERROR  WebFunctionErr Error in Getting WebFunction message to /vmware/webfunction did "
       "not reach\n"},
      {"status", Answer(500, "\"dev1:W10=\"\n"), "Got the Status 500",
       "ERROR  WebFunctionErr Got the Status 500\n"},
  };
  for (const auto& c : cases) {
    auto log = logger::testing::CaptureLog("wf-details-" + c.name);
    serviceImpl svc(log.log, {});
    CannedClient client(c.answer);
    auto got = svc.GetHostsDetails("tx-2", client, config::Config{});
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.error) << c.name;
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.name << ": " << log.Text();
    // The line about received data belongs to the success path and must be absent after a failure.
    EXPECT_EQ(log.Text().find("Data from web Function"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace vmwp::webfunction
