// The power-action route's answers for each outcome of the action.
#include "server/action_route.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/header_keys.h"
#include "protocol/request.h"
#include "vim/fault.h"
#include "vmware/manage/action_error.h"

namespace vmwp::server {
namespace {

using vmware::manage::ActionFault;
using vmware::manage::NewActionError;

protocol::Request ActionRequest(std::string body) {
  protocol::Request r;
  r.path = "/vmware/action";
  r.body = std::move(body);
  r.transaction_id = "tx-42";
  return r;
}

// Well-formed request shared by the rows that must reach the action, so their status depends on
// the action's result alone.
constexpr const char* kStop =
    R"({"uuid":"host-1","ipAddress":"10.0.0.1","actionType":"STOP-VM","instanceId":"i-1",)"
    R"("guestName":"vm-a","timeOut":"30"})";

// Bodies that are malformed, wrongly typed or name an unknown action must answer 400 without
// running the action. Otherwise its error picks the status: kNotFound gives 404, and both kRefused
// and a server fault named InvalidPowerState give 409. A plain error falls through to 500.
TEST(ActionRoute, AnswersEachOutcomeWithItsStatusAndANamedCause) {
  struct Case {
    const char* name;
    std::string body;
    runtime::Error result;
    int status;
    bool called;
  };
  const Case cases[] = {
      {"done", kStop, {}, 200, true},
      {"not json", "{\"uuid\":", {}, 400, false},
      {"wrong type", R"({"uuid":7})", {}, 400, false},
      {"unknown action",
       R"({"uuid":"host-1","ipAddress":"","actionType":"REBOOT"})",
       {},
       400,
       false},
      {"unknown host", kStop,
       NewActionError(ActionFault::kNotFound, "No such host UUID host-1 found in data center"), 404,
       true},
      {"refused", kStop,
       NewActionError(ActionFault::kRefused,
                      "Power Action Request not supported, current state of vm is poweredOff"),
       409, true},
      {"server refuses the state", kStop,
       vim::MakeFault("ServerFaultCode", "bad state", "InvalidPowerState"), 409, true},
      {"other failure", kStop, runtime::Error::New("connection refused"), 500, true},
  };
  for (const Case& c : cases) {
    // Names the row in failure messages, since the checks below are the same for the whole table.
    SCOPED_TRACE(c.name);
    bool called = false;
    resourceModel::virtualization::ManageActions seen;
    std::string seenTx;
    // The callback captures this iteration's locals by reference, so the handler must not outlive
    // the loop body. It records what it was given and returns the row's prepared outcome.
    auto handler = ActionHandler(
        [&](const std::string& tx, const resourceModel::virtualization::ManageActions& req) {
          called = true;
          seen = req;
          seenTx = tx;
          return c.result;
        });
    protocol::ResponseResult out = handler(ActionRequest(c.body));
    EXPECT_EQ(out.response.status, c.status);
    EXPECT_EQ(called, c.called);
    // Stops before the dereference below if the answer has no body.
    ASSERT_TRUE(out.response.body.has_value());
    auto body = nlohmann::json::parse(*out.response.body);
    if (c.status == 200) {
      EXPECT_EQ(seenTx, "tx-42");
      EXPECT_EQ(seen.ActionType, "STOP-VM");
      EXPECT_EQ(seen.InstanceID, "i-1");
      EXPECT_EQ(seen.UUID, "host-1");
      EXPECT_FALSE(body.contains("error"));
    } else {
      ASSERT_TRUE(body.contains("error")) << *out.response.body;
      // The 400 rows carry an empty result, because the route itself words the cause; there the
      // test requires an error entry but not its text.
      if (c.result) {
        EXPECT_EQ(body["error"], c.result.Text());
      }
      // Failures must also carry the plugin error code header, whatever their status.
      EXPECT_FALSE(out.response.headers.GetKeyValue(protocol::kPluginErrorCode).empty());
    }
  }
}

}  // namespace
}  // namespace vmwp::server
