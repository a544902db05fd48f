// Property retrieval through the session's property collector.
//
// Answers are read as they arrive: each object is decoded as soon as its
// <objects> element is complete, and nothing holds the whole answer.
// RetrieveEach() hands every object to a visitor and keeps none, so its
// memory does not grow with the answer; the functions returning a
// RetrieveResult are built on the same path and keep each object's own
// small document. Retrievals ask the server for pages of at most
// RetrieveOptions::maxObjects objects and follow the token
// (ContinueRetrievePropertiesEx) until every object is in;
// RetrievePropertiesEx() and ContinueRetrievePropertiesEx() give one page
// each. Faults of single properties come back in each object's missingSet,
// not as errors: use MissingError() where a missing property matters.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/filter_spec.h"
#include "vim/moref.h"
#include "vim/retrieve_result.h"
#include "vim/session.h"

namespace vmwp::vim {

// Objects per page unless a caller says otherwise: a server never builds one
// huge answer, and a page stays a small share of a call's time-out.
inline constexpr int kDefaultMaxObjects = 1000;

struct RetrieveOptions {
  // Upper bound of objects per page; 0 leaves it to the server.
  int maxObjects = kDefaultMaxObjects;
};

// Called with each object as soon as it is complete; its names and nodes
// live only during the call. An error ends the retrieval.
using ObjectVisitor = std::function<runtime::Error(const ObjectContent&)>;

// Every page, each object handed to `visit` in the server's order. When
// `visit` fails, or a later page does (and the caller's context has not
// ended), the server is told to drop the rest; the error is the call's. A
// page that breaks off fails the call after its objects before the break
// were handed over.
runtime::Error RetrieveEach(const runtime::Context& ctx, const Session& session,
                            const PropertyFilterSpec& spec, const RetrieveOptions& options,
                            const ObjectVisitor& visit);

// What RetrieveMany() asks for: properties `paths` of the objects `refs`,
// all of type `type`.
PropertyFilterSpec ObjectsSpec(const std::vector<ManagedObjectReference>& refs,
                               const std::string& type, const std::vector<std::string>& paths);

// One page.
runtime::Result<RetrieveResult> RetrievePropertiesEx(const runtime::Context& ctx,
                                                     const Session& session,
                                                     const PropertyFilterSpec& spec,
                                                     const RetrieveOptions& options = {});

// The next page after `token`; appended to `result` (its token is replaced).
runtime::Error ContinueRetrievePropertiesEx(const runtime::Context& ctx, const Session& session,
                                            const std::string& token, RetrieveResult* result);

// Every page. When a later page fails (and the caller's context has not
// ended) the server is told to drop the rest.
runtime::Result<RetrieveResult> Retrieve(const runtime::Context& ctx, const Session& session,
                                         const PropertyFilterSpec& spec,
                                         const RetrieveOptions& options = {});

// Properties `paths` (all when empty) of one object. The result holds exactly
// that object, else the call fails.
runtime::Result<RetrieveResult> RetrieveOne(const runtime::Context& ctx, const Session& session,
                                            const ManagedObjectReference& ref,
                                            const std::vector<std::string>& paths);

// `items` put in the order of `refs`, each placed by the reference
// `refOf(item)` gives: an item of no reference of `refs`, or of one that
// already has its item, is left out. Servers answer in their own order.
template <class T, class RefOf>
std::vector<T> InOrderOf(const std::vector<ManagedObjectReference>& refs, std::vector<T> items,
                         RefOf refOf) {
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) position.emplace(refs[i].value, i);
  std::vector<std::optional<T>> slots(refs.size());
  for (T& item : items) {
    const ManagedObjectReference& ref = refOf(item);
    auto it = position.find(ref.value);
    if (it != position.end() && refs[it->second].type == ref.type && !slots[it->second]) {
      slots[it->second] = std::move(item);
    }
  }
  std::vector<T> ordered;
  ordered.reserve(items.size());
  for (auto& slot : slots) {
    if (slot) ordered.push_back(std::move(*slot));
  }
  return ordered;
}

// Properties `paths` of the objects `refs`, all of type `type`, in one
// retrieval. The objects come in the order of `refs`; references the server
// did not answer for are left out.
runtime::Result<RetrieveResult> RetrieveMany(const runtime::Context& ctx, const Session& session,
                                             const std::vector<ManagedObjectReference>& refs,
                                             const std::string& type,
                                             const std::vector<std::string>& paths);

// Properties `paths` of the objects of `type` that the view `view` shows.
runtime::Result<RetrieveResult> RetrieveFromView(const runtime::Context& ctx,
                                                 const Session& session,
                                                 const ManagedObjectReference& view,
                                                 const std::string& type,
                                                 const std::vector<std::string>& paths);

}  // namespace vmwp::vim
