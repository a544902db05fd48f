#include "vim/property_collector.h"

#include <chrono>
#include <optional>
#include <unordered_map>

namespace vmwp::vim {

namespace {

// Dropping the server's remaining pages is a courtesy; it must not hold up
// the caller's error for long.
constexpr auto kCancelTimeout = std::chrono::seconds(5);

}  // namespace

runtime::Result<RetrieveResult> RetrievePropertiesEx(const runtime::Context& ctx,
                                                     const Session& session,
                                                     const PropertyFilterSpec& spec,
                                                     const RetrieveOptions& options) {
  auto reply = session.Invoke(ctx, "RetrievePropertiesEx", session.content().propertyCollector,
                              [&](SoapWriter& w) {
                                WriteFilterSpec(w, "specSet", spec);
                                w.Open("options");
                                if (options.maxObjects > 0) w.Int("maxObjects", options.maxObjects);
                                w.Close("options");
                              });
  if (!reply.ok()) return reply.error();
  RetrieveResult result;
  AppendObjects(reply->returnval(), reply->doc, &result);
  return result;
}

runtime::Error ContinueRetrievePropertiesEx(const runtime::Context& ctx, const Session& session,
                                            const std::string& token, RetrieveResult* result) {
  auto reply =
      session.Invoke(ctx, "ContinueRetrievePropertiesEx", session.content().propertyCollector,
                     [&](SoapWriter& w) { w.Text("token", token); });
  if (!reply.ok()) return reply.error();
  AppendObjects(reply->returnval(), reply->doc, result);
  return {};
}

runtime::Result<RetrieveResult> Retrieve(const runtime::Context& ctx, const Session& session,
                                         const PropertyFilterSpec& spec,
                                         const RetrieveOptions& options) {
  auto result = RetrievePropertiesEx(ctx, session, spec, options);
  if (!result.ok()) return result;
  while (!result->token.empty()) {
    std::string token = result->token;
    if (auto err = ContinueRetrievePropertiesEx(ctx, session, token, &result.value())) {
      // A caller that gave up wants no further calls made for it.
      if (!ctx.Done()) {
        auto [cancel_ctx, cancel] =
            runtime::WithTimeout(runtime::Context::Background(), kCancelTimeout);
        (void)session.Invoke(cancel_ctx, "CancelRetrievePropertiesEx",
                             session.content().propertyCollector,
                             [&](SoapWriter& w) { w.Text("token", token); });
        cancel();
      }
      return err;
    }
  }
  return result;
}

runtime::Result<RetrieveResult> RetrieveOne(const runtime::Context& ctx, const Session& session,
                                            const ManagedObjectReference& ref,
                                            const std::vector<std::string>& paths) {
  PropertyFilterSpec spec;
  spec.propSet.push_back(PropertiesOf(ref.type, paths));
  spec.objectSet.push_back(ObjectSpec{ref, false, {}});
  auto result = Retrieve(ctx, session, spec);
  if (!result.ok()) return result;
  if (result->objects.size() != 1) {
    return runtime::Error::New("retrieve " + ToString(ref) + ": " +
                               std::to_string(result->objects.size()) +
                               " objects in the answer, expected 1");
  }
  return result;
}

runtime::Result<RetrieveResult> RetrieveMany(const runtime::Context& ctx, const Session& session,
                                             const std::vector<ManagedObjectReference>& refs,
                                             const std::string& type,
                                             const std::vector<std::string>& paths) {
  if (refs.empty()) return RetrieveResult{};
  PropertyFilterSpec spec;
  spec.propSet.push_back(PropertiesOf(type, paths));
  spec.objectSet.reserve(refs.size());
  for (const ManagedObjectReference& ref : refs)
    spec.objectSet.push_back(ObjectSpec{ref, false, {}});
  auto result = Retrieve(ctx, session, spec);
  if (!result.ok()) return result;

  // Servers answer in their own order; put the objects back in the caller's.
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) position.emplace(refs[i].value, i);
  std::vector<std::optional<ObjectContent>> slots(refs.size());
  for (ObjectContent& o : result->objects) {
    auto it = position.find(o.obj.value);
    if (it != position.end() && refs[it->second].type == o.obj.type && !slots[it->second]) {
      slots[it->second] = std::move(o);
    }
  }
  result->objects.clear();
  for (auto& slot : slots) {
    if (slot) result->objects.push_back(std::move(*slot));
  }
  return result;
}

runtime::Result<RetrieveResult> RetrieveFromView(const runtime::Context& ctx,
                                                 const Session& session,
                                                 const ManagedObjectReference& view,
                                                 const std::string& type,
                                                 const std::vector<std::string>& paths) {
  PropertyFilterSpec spec;
  spec.propSet.push_back(PropertiesOf(type, paths));
  spec.objectSet.push_back(ViewObjectSpec(view));
  return Retrieve(ctx, session, spec);
}

}  // namespace vmwp::vim
