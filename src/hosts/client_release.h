// What becomes of a vSphere client whose managed-host entry was replaced or
// removed. Every rebuild opens new sessions; the old ones must end rather
// than pile up on the servers (a vCenter limits its sessions).
//
// A broadcaster may still be half-way through a collection with the old
// client, and logging out under it would make its calls fail as "not
// authenticated" (which the client reports as an expired session, starting
// a needless re-creation of the host). So the session ends only when the
// releaser holds the last reference, or after a grace period.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "logger/log.h"
#include "runtime/context.h"
#include "vmware/client.h"

namespace vmwp::hosts {

// Takes a client that left the managed-host map. Must not block: it is
// called by the tasks that rebuild the managed hosts.
using ClientReleaser = std::function<void(std::shared_ptr<vmware::Client>)>;

// Ends a session; the context bounds the call.
using LogoutFunc = std::function<void(const runtime::Context&, vmware::Client&)>;

// Logs the client's session out (GOVClient()->Logout), errors at debug level.
LogoutFunc SessionLogout(std::shared_ptr<logger::Log> log);

struct ReleaseOptions {
  // Longest wait for other holders to let go.
  std::chrono::nanoseconds grace = std::chrono::minutes(2);
  // How often the holders are looked at.
  std::chrono::nanoseconds poll = std::chrono::milliseconds(100);
  // Bound of the logout call itself.
  std::chrono::nanoseconds logoutTimeout = std::chrono::seconds(10);
};

// A releaser that, in a task of its own per client, waits until it holds the
// client's last reference (or `grace` passed) and then calls `logout`. When
// `ctx` ends first, the session is left to expire on the server, as every
// session is at shutdown.
ClientReleaser ReleaseWhenUnused(runtime::Context ctx, LogoutFunc logout,
                                 ReleaseOptions options = {});

}  // namespace vmwp::hosts
