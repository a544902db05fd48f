// Transaction identifiers tie together every log line and message of one unit
// of work (a start-up, a broadcast run, a heartbeat), and travel to the agent
// core as the request id.
#pragma once

#include <string>

namespace vmwp::utils {

// A new random version-4 UUID, 36 lower-case characters in groups 8-4-4-4-12.
// Safe to call from any thread. The process aborts if the system's random
// source fails: identifiers that could repeat would silently merge unrelated
// work in the logs, which is worse than stopping.
std::string GetTransactionID();

}  // namespace vmwp::utils
