// A list view over given references for the length of one piece of work.
//
// Views live on the server until destroyed or until the session ends, and
// long-lived collector sessions would pile them up; so the view is destroyed
// on every way out, and a failure to destroy it is reported unless the work
// itself failed first (the first error is the one worth reading).
#pragma once

#include <functional>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::inventory {

// Creates a list view of `refs`, runs `work` with the view's reference and
// destroys the view. When the caller's context has ended the view is left to
// the session's end rather than waiting on a call nobody wants any more.
runtime::Error WithListView(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs,
    const std::function<runtime::Error(const ManagedObjectReference&)>& work);

}  // namespace vmwp::vim::inventory
