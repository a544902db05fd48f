// Running an HTTP server of a stand-in on a Unix-domain socket until the
// process is asked to stop. Shared by both stand-ins.
#pragma once

#include <httplib.h>

#include <string>

namespace vmwp::tools {

// Blocks SIGINT and SIGTERM in the calling thread so that every thread
// started afterwards inherits the mask and the signals reach only the
// waiter in ServeUnixUntilSignal. Call first thing in main.
void BlockStopSignals();

// Replaces a stale socket at `path` (never anything else), binds with mode
// 0600, prints "<name> listening on <path>" on standard output, serves until
// SIGINT or SIGTERM, then stops the server and removes the socket. Returns
// the process exit code.
int ServeUnixUntilSignal(httplib::Server& server, const std::string& path, const std::string& name);

// Sets the time-outs every stand-in uses, so a stuck client cannot pin a
// worker thread.
void ApplyServerTimeouts(httplib::Server& server);

}  // namespace vmwp::tools
