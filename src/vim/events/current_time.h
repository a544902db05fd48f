// The server's own clock (CurrentTime of the service instance). Windows the
// server filters by its own time (events by createdTime) take their ends
// from here, so that a plugin clock set wrong neither loses nor repeats what
// falls inside them.
#pragma once

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"
#include "vim/types/datetime.h"

namespace vmwp::vim::events {

runtime::Result<types::Time> CurrentTime(const runtime::Context& ctx, const Session& session);

}  // namespace vmwp::vim::events
