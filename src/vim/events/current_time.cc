#include "vim/events/current_time.h"

namespace vmwp::vim::events {

runtime::Result<types::Time> CurrentTime(const runtime::Context& ctx, const Session& session) {
  auto reply = session.Invoke(ctx, "CurrentTime",
                              ManagedObjectReference{"ServiceInstance", "ServiceInstance"});
  if (!reply.ok()) return reply.error();
  auto time = types::ParseDateTime(reply->returnval().text().get());
  if (!time.ok()) return runtime::Wrap(time.error(), "CurrentTime");
  return *time;
}

}  // namespace vmwp::vim::events
