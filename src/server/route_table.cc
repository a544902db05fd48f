/*
 * Keeps handlers by exact path under a mutex, so registration and lookup may run on different
 * threads.
 */
#include "server/route_table.h"

namespace vmwp::server {

runtime::Error RouteTable::Handle(std::string_view path, protocol::HandleRoute handler) {
  // Must come first, because front() needs a non-empty path.
  if (path.empty()) return runtime::Error::New("a route needs a non-empty path");
  if (path.front() != '/')
    return runtime::Error::New("route path " + std::string(path) + " does not begin with /");
  if (!handler) return runtime::Error::New("route " + std::string(path) + " has no handler");
  std::lock_guard lock(mu_);
  routes_.insert_or_assign(std::string(path),
                           protocol::Route{std::string(path), std::move(handler)});
  return {};
}

std::optional<protocol::Route> RouteTable::Find(std::string_view path) const {
  std::lock_guard lock(mu_);
  auto it = routes_.find(path);
  if (it == routes_.end()) return std::nullopt;
  // Returned as a copy, so the caller can run the handler after the lock is released, even if the
  // route is replaced meanwhile.
  return it->second;
}

}  // namespace vmwp::server
