#include "vim/view.h"

namespace vmwp::vim {

namespace {

runtime::Result<ManagedObjectReference> ViewOf(runtime::Result<Response> reply,
                                               std::string_view method) {
  if (!reply.ok()) return reply.error();
  ManagedObjectReference view = DecodeMoRef(reply->returnval());
  if (view.empty()) return runtime::Error::New(std::string(method) + ": no view in the answer");
  return view;
}

}  // namespace

runtime::Result<ManagedObjectReference> CreateContainerView(const runtime::Context& ctx,
                                                            const Session& session,
                                                            const ManagedObjectReference& container,
                                                            const std::vector<std::string>& types,
                                                            bool recursive) {
  return ViewOf(session.Invoke(ctx, "CreateContainerView", session.content().viewManager,
                               [&](SoapWriter& w) {
                                 w.Ref("container", container);
                                 for (const std::string& t : types) w.Text("type", t);
                                 w.Bool("recursive", recursive);
                               }),
                "CreateContainerView");
}

runtime::Result<ManagedObjectReference> CreateListView(
    const runtime::Context& ctx, const Session& session,
    const std::vector<ManagedObjectReference>& refs) {
  return ViewOf(session.Invoke(ctx, "CreateListView", session.content().viewManager,
                               [&](SoapWriter& w) {
                                 for (const ManagedObjectReference& r : refs) w.Ref("obj", r);
                               }),
                "CreateListView");
}

runtime::Error DestroyView(const runtime::Context& ctx, const Session& session,
                           const ManagedObjectReference& view) {
  return session.Invoke(ctx, "DestroyView", view).error();
}

}  // namespace vmwp::vim
