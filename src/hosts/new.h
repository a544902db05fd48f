// The constructor of the hosts service that the bootstrap calls, held in a
// replaceable slot so that a test of the bootstrap can put its own in.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "agent/client.h"
#include "hosts/manager.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "webfunction/web_function_service.h"

namespace vmwp::hosts {

// (cancellation context, agent-core client, transaction identifier,
//  web-function service, reload queue, reconnect queue, update-request
//  queue) -> the started hosts service. Returns once the host list has been
// fetched, the hosts have been set up and the reconnection listener has
// taken its first trigger; fails with "no hosts found on DC".
using NewFunc = std::function<runtime::Result<std::shared_ptr<Manager>>(
    const runtime::Context& ctx, std::shared_ptr<agent::Client> agentClient,
    std::string_view transactionID, std::shared_ptr<webfunction::WebFunctionService> webfunctionSer,
    runtime::Chan<bool> reload, runtime::Chan<bool> reconnect, runtime::Chan<bool> event)>;

// The slot; it starts out holding the plugin's own constructor, which reads
// the configuration holder and opens real vSphere sessions.
extern NewFunc New;

}  // namespace vmwp::hosts
