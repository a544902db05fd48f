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

// Installs the handlers. Control requests (POST /_control/fail with
// {"path": P, "status": S}) change `rules` and are not recorded. All three
// referenced objects must outlive the server.
void InstallCoreHandlers(httplib::Server& server, const CoreOptions& options, Recorder& recorder,
                         FailRules& rules);

}  // namespace vmwp::tools
