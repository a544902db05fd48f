// The power-action route: the body is a ManageActions request, carried out
// with the request's transaction identifier.
//
// 200 when the action was carried out; 400 for a body that does not decode
// or an action that is not one of the known ones; 404 for a host or machine
// that is not there; 409 when the machine's state does not allow the
// action; 500 for any other failure. Failures have a JSON error body.
#pragma once

#include <functional>
#include <string>

#include "protocol/route.h"
#include "resourceModel/virtualization/manage_actions.h"
#include "runtime/error.h"

namespace vmwp::server {

using PowerAction = std::function<runtime::Error(
    const std::string& transactionID, const resourceModel::virtualization::ManageActions&)>;

protocol::HandleRoute ActionHandler(PowerAction act);

}  // namespace vmwp::server
