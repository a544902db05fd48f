// Sessions of one collection, logged out when the collection lets go of
// them.
//
// Left to expire instead, every collection of every host would leave a
// session behind on the server until its idle time-out, and a vCenter
// watching a large fleet runs out of sessions within minutes.
#pragma once

#include <chrono>
#include <memory>

#include "vim/session.h"

namespace vmwp::vmware {

// The same session, logged out when the last copy of the returned pointer
// goes. The logout runs in the thread that drops the last copy, bounded by
// `timeout`; its failure is logged at debug level and is nobody's error.
std::shared_ptr<vim::Session> LogoutOnRelease(
    std::shared_ptr<vim::Session> session,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// From now on, sessions let go of are left to expire on their servers: the
// process is exiting, and what is destroyed at its exit (the managed hosts'
// clients) must not call out on a TLS library that may already be shut
// down. Called once the stopped process's tasks have ended.
void LeaveSessionsToExpire();

}  // namespace vmwp::vmware
