#include "vmware/listener_sessions.h"

#include <utility>

namespace vmwp::vmware {

ListenerSessions ListenerSessionsOf(std::shared_ptr<Endpoint> endpoint, model::Host as,
                                    std::size_t slot) {
  return [endpoint = std::move(endpoint), as = std::move(as), slot](
             const runtime::Context& ctx,
             const vim::Session* stale) -> runtime::Result<std::shared_ptr<vim::Session>> {
    if (stale != nullptr) endpoint->Lost(*stale);
    return endpoint->Session(ctx, as, slot);
  };
}

}  // namespace vmwp::vmware
