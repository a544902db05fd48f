// Which handler answers which request path. Handlers may be registered
// while the server runs: operations built later in start-up (power actions,
// credential checks, on-demand collections) wire themselves in when ready.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/route.h"

namespace vmwp::server {

class RouteTable {
 public:
  // Sets the handler of `path`, replacing any earlier one. An empty path is
  // refused: it stands for an operation the configuration switched off.
  runtime::Error Handle(std::string_view path, protocol::HandleRoute handler);
  // The route of exactly `path`; nullopt when none is registered.
  std::optional<protocol::Route> Find(std::string_view path) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, protocol::Route, std::less<>> routes_;
};

}  // namespace vmwp::server
