// The agent core's side of the plugin-to-core channel: records every
// message, answers the web-function call with the encoded host list, and
// fails the paths the rules name.
#pragma once

#include <httplib.h>

#include <string>

#include "agent_core_stub/fail_rules.h"
#include "agent_core_stub/recorder.h"

namespace vmwp::tools {

struct CoreOptions {
  std::string webfunction_path = "/vmware/webfunction";
  // JSON list of hosts, read at every web-function call so tests can change
  // the list while the stand-in runs. Empty: the list is empty.
  std::string hosts_file;
};

// How the stand-in treats a connection after an answer.
struct ConnectionOptions {
  // Every answer says "Connection: close" and the connection ends with it,
  // as an agent core that does not keep connections.
  bool close_after_answer = false;
  // Otherwise a connection is kept (HTTP/1.1 keep-alive) and closed once it
  // has waited this long for its next request.
  int idle_close_seconds = 5;
};

// Applies `options`, after the time-outs every stand-in uses. Each kept
// connection holds one of the server's threads while it waits, so the
// server has enough of them for a plugin's kept connections and the new
// ones of a busy moment besides.
void ApplyConnectionOptions(httplib::Server& server, const ConnectionOptions& options);

// Installs the handlers. Control requests (POST /_control/fail with
// {"path": P, "status": S}) change `rules` and are not recorded. All three
// referenced objects must outlive the server.
void InstallCoreHandlers(httplib::Server& server, const CoreOptions& options, Recorder& recorder,
                         FailRules& rules);

}  // namespace vmwp::tools
