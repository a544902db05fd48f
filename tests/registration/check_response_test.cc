/*
 * Checks the log entry that the outcome of a send leaves behind, over a table of outcomes: a send
 * error, a non-200 status and two successes. For a row, the entry must hold the expected text, the
 * level, the transaction id and the name of the source file that made the call.
 */
#include <gtest/gtest.h>

#include "logger/log_capture.h"
#include "registration/check_response.h"
#include "registration/recording_agent_client.h"

namespace vmwp::registration {
namespace {

TEST(CheckForNotOkResponseTest, OutcomeTexts) {
  struct Case {
    const char* name;
    runtime::Result<protocol::Response> response;
    std::vector<std::string> uuids;
    std::string want;
    const char* level;
  };
  // The UUIDs print in brackets with spaces between, so {"a", "b"} becomes [a b] and an empty list
  // []. A send error puts its whole wrapped text, outer context first, before the message.
  const Case cases[] = {
      {"send error",
       runtime::Wrap(runtime::Error::New("refused"), "did not reach the agent core"),
       {"a"},
       "UnableToSendRequest Error Occured : did not reach the agent core: refused "
       "Registration for host with UUID  [a]",
       "ERROR"},
      {"not ok",
       testing::Status(401),
       {"a", "b"},
       "Response Not OK Response Not ok : 401 Registration for host with UUID  [a b]",
       "ERROR"},
      {"ok", testing::Status(200), {"a"}, "Success : Registration for host with UUID  [a]", "INFO"},
      {"ok, no UUID",
       testing::Status(200),
       {},
       "Success : Registration for host with UUID  []",
       "INFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = logger::testing::CaptureLog(std::string("check-response-") + c.name);
    checkForNotOkResponse(*log.log, "tx-1", c.response, "Registration for host with UUID  %s",
                          c.uuids);
    auto lines = log.out->Writes();
    // An assert and not an expect, because the checks below read lines[0], which an empty log
    // would not have.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.want), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.level), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("tx-1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("check_response_test.cc"), std::string::npos)
        << "the entry names the caller: " << lines[0];
  }
}

}  // namespace
}  // namespace vmwp::registration
