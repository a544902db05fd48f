// A message to a peer: a path, headers, an optional body, query and path
// parameters, and the transaction identifier of the unit of work.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/headers.h"
#include "protocol/route.h"

namespace vmwp::protocol {

// Query parameters; a name may repeat.
using Parameters = std::map<std::string, std::vector<std::string>>;

struct Request {
  std::string path;
  Headers headers;
  // Absent and empty are different requests: an absent body was never given.
  std::optional<std::string> body;
  Parameters params;
  // The route that matched the request, when a router dispatched it. Not
  // owned: routes live as long as the router that holds them.
  const Route* route = nullptr;
  std::map<std::string, std::string> path_params;
  std::string transaction_id;
};

}  // namespace vmwp::protocol
