// The data, credential-check and reload routes' answers.
#include "server/data_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/request.h"

namespace vmwp::server {
namespace {

// The transaction id is the same in every request, so a test can check that a handler passes it on
// unchanged. With no argument the body is an empty string, not an absent one.
protocol::Request Req(std::string body = "") {
  protocol::Request r;
  r.body = std::move(body);
  r.transaction_id = "tx-7";
  return r;
}

TEST(DataRoute, AnswersTheQueryJsonOrItsError) {
  std::string seenTx;
  auto ok = DataHandler([&](const std::string& tx) -> runtime::Result<std::string> {
    seenTx = tx;
    // The elements are already JSON text, so JsonArray has to join them as they stand; quoting
    // them would turn the object and the inner array into strings.
    return JsonArray({R"({"a":1})", "[2]"});
  });
  auto out = ok(Req());
  EXPECT_EQ(out.response.status, 200);
  EXPECT_EQ(seenTx, "tx-7");
  // Both sides are parsed first, so spacing in the answer does not matter.
  EXPECT_EQ(nlohmann::json::parse(*out.response.body), nlohmann::json::parse(R"([{"a":1},[2]])"));
  // No elements must still give a valid array, not empty text.
  EXPECT_EQ(JsonArray({}), "[]");

  auto failing = DataHandler([](const std::string&) -> runtime::Result<std::string> {
    return runtime::Error::New("no hosts found");
  });
  out = failing(Req());
  EXPECT_EQ(out.response.status, 500);
  EXPECT_EQ(nlohmann::json::parse(*out.response.body)["error"], "no hosts found");
}

TEST(ValidateConnectionRoute, StatusForEachOutcomeAndThePasswordNeverEchoed) {
  // Each row that expects 400 still carries a successful result. A body that slipped through to
  // the check would then be answered like the valid one and fail on its status.
  struct Case {
    const char* name;
    std::string body;
    runtime::Result<std::string> result;
    int status;
  };
  const std::string good = R"({"address":"10.0.0.5","username":"root","password":"s3cr3t"})";
  const Case cases[] = {
      {"valid", good, std::string("7.0.3.0"), 200},
      {"not json", "{", std::string("unused"), 400},
      // The parser's errors would quote what it read of the password.
      {"password cut short", R"({"address":"10.0.0.5","password":"s3cr3t)", std::string("unused"),
       400},
      {"control character in the password",
       "{\"address\":\"10.0.0.5\",\"password\":\"s3cr3t\x01\"}", std::string("unused"), 400},
      {"invalid UTF-8 in the password", "{\"address\":\"10.0.0.5\",\"password\":\"s3cr3t\xe9\"}",
       std::string("unused"), 400},
      {"no address", R"({"username":"root","password":"x"})", std::string("unused"), 400},
      {"login fails", good,
       runtime::Error::New("ServerFaultCode: Cannot login root@10.0.0.5 with s3cr3t"), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh in each round, so that a host from an earlier row cannot satisfy the checks below.
    model::Host seen;
    auto handler = ValidateConnectionHandler([&](const model::Host& h) {
      seen = h;
      return c.result;
    });
    auto out = handler(Req(c.body));
    EXPECT_EQ(out.response.status, c.status);
    // Stops the test here if there is no body, as the lines below dereference it.
    ASSERT_TRUE(out.response.body.has_value());
    // Holds for the failed login too, whose error text contains the password, so that text cannot
    // be passed on as it is.
    EXPECT_EQ(out.response.body->find("s3cr3t"), std::string::npos) << *out.response.body;
    for (const auto& [name, values] : out.response.headers.entries()) {
      for (const auto& v : values) EXPECT_EQ(v.find("s3cr3t"), std::string::npos) << name << v;
    }
    auto body = nlohmann::json::parse(*out.response.body);
    if (c.status == 200) {
      EXPECT_EQ(body["apiVersion"], "7.0.3.0");
      EXPECT_EQ(seen.Address, "10.0.0.5");
      // The password still has to reach the check itself; only the answer must be without it.
      EXPECT_EQ(seen.Password, "s3cr3t");
    } else {
      EXPECT_TRUE(body.contains("error"));
    }
  }
}

TEST(ReloadConfigRoute, InvalidFileIsABadRequestWithItsReason) {
  auto ok = ReloadConfigHandler([]() -> runtime::Result<ReloadReport> { return ReloadReport{}; });
  EXPECT_EQ(ok(Req()).response.status, 200);
  auto bad = ReloadConfigHandler([]() -> runtime::Result<ReloadReport> {
    return runtime::Error::New("invalid character 'x'");
  });
  auto out = bad(Req());
  // A reload error is answered with 400, while an error from a data query gives 500.
  EXPECT_EQ(out.response.status, 400);
  EXPECT_EQ(nlohmann::json::parse(*out.response.body)["error"],
            "configuration not reloaded: invalid character 'x'");
}

TEST(ReloadConfigRoute, AnswerNamesWhatWasAppliedAndWhatNeedsARestart) {
  struct Case {
    ReloadReport report;
    std::string message;
  };
  // An empty list leaves its part out of the message. In the last row the two restart settings are
  // joined by a comma and the two parts by a semicolon.
  const Case cases[] = {
      {{}, "configuration reloaded; nothing to apply"},
      {{{"asset: started with interval 1m"}, {}},
       "configuration reloaded; applied: asset: started with interval 1m"},
      {{{"log: level DEBUG, 0 MB per file, 0 old files kept"},
        {"pluginPath.hosts", "watchdog.pingInterval"}},
       "configuration reloaded; applied: log: level DEBUG, 0 MB per file, 0 old files kept; "
       "these changed settings need a restart: pluginPath.hosts, watchdog.pingInterval"},
  };
  for (const Case& c : cases) {
    auto handler = ReloadConfigHandler([&]() -> runtime::Result<ReloadReport> { return c.report; });
    auto out = handler(Req());
    EXPECT_EQ(out.response.status, 200) << c.message;
    auto body = nlohmann::json::parse(*out.response.body);
    EXPECT_EQ(body["status"], "reloaded");
    EXPECT_EQ(body["message"], c.message);
    // The lists also come back as arrays, empty ones included, so a caller need not take the
    // message apart.
    EXPECT_EQ(body["applied"].get<std::vector<std::string>>(), c.report.applied);
    EXPECT_EQ(body["restartNeeded"].get<std::vector<std::string>>(), c.report.restartNeeded);
  }
}

}  // namespace
}  // namespace vmwp::server
