// The one agent-core client of the process, shared by every collaborator
// the bootstrap wires up.
#pragma once

#include <memory>
#include <string_view>

#include "agent/client.h"

namespace vmwp::agent {

// Creates the process-wide client for the plugin-to-core channel on the
// first call and returns that same client on every later call. A later call
// naming another channel fails: two clients would mean messages going to two
// agent cores.
runtime::Result<std::shared_ptr<Client>> Instance(std::string_view channel);

}  // namespace vmwp::agent
