/*
 * Turns a power-action request into a call of the supplied operation and maps its outcome to a
 * status: decode, look the action up, act, then classify the error. Both 400 checks come before
 * act, so a rejected request never reaches it.
 */
#include "server/action_route.h"

#include "json/record.h"
#include "model/actions.h"
#include "protocol/request.h"
#include "server/json_answer.h"
#include "vmware/manage/action_error.h"

namespace vmwp::server {

protocol::HandleRoute ActionHandler(PowerAction act) {
  return [act = std::move(act)](const protocol::Request& req) {
    resourceModel::virtualization::ManageActions request;
    if (auto err = json::Unmarshal(req.body.value_or(""), request)) {
      return ErrorAnswer(400, runtime::Wrap(err, "power action request does not decode"));
    }
    if (model::Actions().count(request.ActionType) == 0) {
      return ErrorAnswer(
          400, runtime::Error::New("unknown power action \"" + request.ActionType + "\""));
    }
    if (runtime::Error err = act(req.transaction_id, request)) {
      switch (vmware::manage::FaultOf(err)) {
        case vmware::manage::ActionFault::kNotFound:
          return ErrorAnswer(404, err);
        case vmware::manage::ActionFault::kRefused:
          return ErrorAnswer(409, err);
        case vmware::manage::ActionFault::kFailed:
          break;
      }
      // kFailed leaves the switch to arrive here; a new fault kind without its own case would also
      // end as 500.
      return ErrorAnswer(500, err);
    }
    return JsonAnswer(200, R"({"status":"done"})");
  };
}

}  // namespace vmwp::server
