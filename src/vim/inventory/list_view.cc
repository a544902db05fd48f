/*
 * Brackets a piece of work between creating and destroying a server-side list view; if creation
 * fails, the work is not run.
 */
#include "vim/inventory/list_view.h"

#include "vim/view.h"

namespace vmwp::vim::inventory {

runtime::Error WithListView(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs,
    const std::function<runtime::Error(const ManagedObjectReference&)>& work) {
  auto view = CreateListView(ctx, session, refs);
  if (!view.ok()) return view.error();
  runtime::Error err = work(*view);
  // Even here an error from the work comes before the context's own.
  if (ctx.Done()) return err ? err : ctx.Err();
  runtime::Error destroyed = DestroyView(ctx, session, *view);
  return err ? err : destroyed;
}

}  // namespace vmwp::vim::inventory
