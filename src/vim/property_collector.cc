/*
 * Reads managed-object properties page by page and passes each object on as it is parsed from the
 * reply stream. Every request goes through one page reader, which yields the server's continuation
 * token; a loop feeds that token into the next request until it comes back empty. What happens to
 * an object depends on the callback: visitors see it and its document is let go, while collectors
 * append both to a RetrieveResult. The single-page functions skip the loop and leave the token in
 * the result, so their caller has to continue from it.
 */
#include "vim/property_collector.h"

#include <chrono>

#include "runtime/signals.h"
#include "vim/xml.h"

namespace vmwp::vim {

namespace {

// Dropping the server's remaining pages is a courtesy; it must not hold up
// the caller's error for long.
constexpr auto kCancelTimeout = std::chrono::seconds(5);

// Takes one object of a page with the document it lives in.
using Keep = std::function<runtime::Error(std::shared_ptr<const Document>, ObjectContent&&)>;

// One page of `method`: its objects go to `keep` as they arrive, the page's
// token is the result. An error of `keep` stops the hand-over and lands in
// *stopped; the page is still read for its token.
runtime::Result<std::string> Page(const runtime::Context& ctx, const Session& session,
                                  const std::string& method, const BodyWriter& params,
                                  const Keep& keep, runtime::Error* stopped) {
  // The response element is named after the method, so "RetrievePropertiesEx" is matched under
  // "RetrievePropertiesExResponse". The same path therefore serves first and later pages.
  ElementStream stream;
  stream.path = {"Envelope", "Body", method + "Response", "returnval", "objects"};
  stream.handler = [&](std::shared_ptr<const Document> doc, pugi::xml_node node) {
    *stopped = keep(std::move(doc), DecodeObjectContent(node));
    // An error converts to true, so a failed `keep` returns false here and ends the hand-over,
    // while success returns true and asks for the next object.
    return !*stopped;
  };
  auto reply =
      session.Invoke(ctx, method, session.content().propertyCollector, params, std::move(stream));
  if (!reply.ok()) return reply.error();
  return std::string(ChildText(reply->returnval(), "token"));
}

runtime::Result<std::string> FirstPage(const runtime::Context& ctx, const Session& session,
                                       const PropertyFilterSpec& spec,
                                       const RetrieveOptions& options, const Keep& keep,
                                       runtime::Error* stopped) {
  return Page(
      ctx, session, "RetrievePropertiesEx",
      [&](SoapWriter& w) {
        WriteFilterSpec(w, "specSet", spec);
        w.Open("options");
        // A maxObjects of 0 or less writes an empty options element, leaving the page size to the
        // server; the default writes 1000.
        if (options.maxObjects > 0) w.Int("maxObjects", options.maxObjects);
        w.Close("options");
      },
      keep, stopped);
}

runtime::Result<std::string> NextPage(const runtime::Context& ctx, const Session& session,
                                      const std::string& token, const Keep& keep,
                                      runtime::Error* stopped) {
  return Page(
      ctx, session, "ContinueRetrievePropertiesEx", [&](SoapWriter& w) { w.Text("token", token); },
      keep, stopped);
}

void CancelRemaining(const runtime::Context& ctx, const Session& session,
                     const std::string& token) {
  // A caller that gave up wants no further calls made for it.
  if (ctx.Done()) return;
  // The call runs under the process context instead of the caller's, bounded by its own 5 seconds.
  // Its outcome is discarded so that the caller still gets the error that led here.
  auto [cancel_ctx, cancel] = runtime::WithTimeout(runtime::ProcessContext(), kCancelTimeout);
  (void)session.Invoke(cancel_ctx, "CancelRetrievePropertiesEx",
                       session.content().propertyCollector,
                       [&](SoapWriter& w) { w.Text("token", token); });
  cancel();
}

runtime::Error AllPages(const runtime::Context& ctx, const Session& session,
                        const PropertyFilterSpec& spec, const RetrieveOptions& options,
                        const Keep& keep) {
  // With 2500 objects and full pages of 1000, FirstPage hands over 1000 and gives a token, the
  // first NextPage does the same, and the second hands over 500 with an empty token, which ends
  // the loop.
  runtime::Error stopped;
  auto token = FirstPage(ctx, session, spec, options, keep, &stopped);
  for (;;) {
    if (!token.ok()) return token.error();
    // This test has to come before the empty-token test: a visitor failing on the last page would
    // otherwise be reported as success. The cancel is skipped there because no pages remain.
    if (stopped) {
      if (!token->empty()) CancelRemaining(ctx, session, *token);
      return stopped;
    }
    if (token->empty()) return {};
    // The token is kept apart because `token` is overwritten by the next reply. If that page fails
    // there is no new token, and the one just sent is what the server can still be told to drop.
    std::string sent = std::move(token).value();
    token = NextPage(ctx, session, sent, keep, &stopped);
    if (!token.ok()) {
      CancelRemaining(ctx, session, sent);
      return token.error();
    }
  }
}

Keep Collect(RetrieveResult* result) {
  // The lambda holds a bare pointer, so `result` must outlive the retrieval. The document is
  // stored beside the object because the object's names and nodes live in it.
  return [result](std::shared_ptr<const Document> doc, ObjectContent&& object) {
    result->docs.push_back(std::move(doc));
    result->objects.push_back(std::move(object));
    return runtime::Error();
  };
}

}  // namespace

runtime::Error RetrieveEach(const runtime::Context& ctx, const Session& session,
                            const PropertyFilterSpec& spec, const RetrieveOptions& options,
                            const ObjectVisitor& visit) {
  return AllPages(
      ctx, session, spec, options,
      [&visit](std::shared_ptr<const Document>, ObjectContent&& object) { return visit(object); });
}

PropertyFilterSpec ObjectsSpec(const std::vector<ManagedObjectReference>& refs,
                               const std::string& type, const std::vector<std::string>& paths) {
  PropertyFilterSpec spec;
  // One property set covers all references, so `type` must fit each of them.
  spec.propSet.push_back(PropertiesOf(type, paths));
  spec.objectSet.reserve(refs.size());
  for (const ManagedObjectReference& ref : refs)
    spec.objectSet.push_back(ObjectSpec{ref, false, {}});
  return spec;
}

runtime::Result<RetrieveResult> RetrievePropertiesEx(const runtime::Context& ctx,
                                                     const Session& session,
                                                     const PropertyFilterSpec& spec,
                                                     const RetrieveOptions& options) {
  RetrieveResult result;
  runtime::Error stopped;  // Collect never stops
  auto token = FirstPage(ctx, session, spec, options, Collect(&result), &stopped);
  if (!token.ok()) return token.error();
  result.token = std::move(token).value();
  return result;
}

runtime::Error ContinueRetrievePropertiesEx(const runtime::Context& ctx, const Session& session,
                                            const std::string& token, RetrieveResult* result) {
  runtime::Error stopped;
  // Objects are appended as they arrive, so after a failure `result` may hold part of the new page
  // while its token is still the old one.
  auto next = NextPage(ctx, session, token, Collect(result), &stopped);
  if (!next.ok()) return next.error();
  result->token = std::move(next).value();
  return {};
}

runtime::Result<RetrieveResult> Retrieve(const runtime::Context& ctx, const Session& session,
                                         const PropertyFilterSpec& spec,
                                         const RetrieveOptions& options) {
  RetrieveResult result;
  // A failure on any page discards the objects already collected; callers get everything or an
  // error.
  if (auto err = AllPages(ctx, session, spec, options, Collect(&result))) return err;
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
  // An empty answer passes Retrieve without error, so the count is checked here. Callers can then
  // take objects.front() without a test of their own.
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
  // No references means an empty result without a server call.
  if (refs.empty()) return RetrieveResult{};
  auto result = Retrieve(ctx, session, ObjectsSpec(refs, type, paths));
  if (!result.ok()) return result;

  // For references a, b, c answered as c, a, the objects become a, c: b leaves no gap, so
  // positions need not match those in `refs`. Only `objects` is reordered; `docs` stays in arrival
  // order and must not be paired with it by index.
  result->objects =
      InOrderOf(refs, std::move(result->objects),
                [](const ObjectContent& o) -> const ManagedObjectReference& { return o.obj; });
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
  // With no reference list to compare against, objects stay in the server's order, and a view that
  // yields none gives an empty result, not an error.
  return Retrieve(ctx, session, spec);
}

}  // namespace vmwp::vim
