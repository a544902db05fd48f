// Property retrieval through the session's property collector.
//
// Retrieve() follows the server's paging (ContinueRetrievePropertiesEx with
// the token) until every object is in; RetrievePropertiesEx() and
// ContinueRetrievePropertiesEx() give one page each for callers that want to
// stream. Faults of single properties come back in each object's missingSet,
// not as errors: use MissingError() where a missing property matters.
#pragma once

#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/filter_spec.h"
#include "vim/moref.h"
#include "vim/retrieve_result.h"
#include "vim/session.h"

namespace vmwp::vim {

struct RetrieveOptions {
  // Upper bound of objects per page; 0 leaves it to the server.
  int maxObjects = 0;
};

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
