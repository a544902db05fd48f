// One request from the command line to a socket, for poking the plugin's
// request server by hand or from scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vmwp::tools {

struct SendOptions {
  std::string socket;  // path or \\.\pipe\NAME channel name
  std::string path;
  std::optional<std::string> body;
  std::vector<std::string> headers;  // "Name=Value"
  int timeout_seconds = 10;
};

// Prints the status line, the headers and the body of the answer. Returns 0
// for a 2xx answer, 1 for another status, 2 when nothing was answered.
int RunSend(const SendOptions& options);

}  // namespace vmwp::tools
