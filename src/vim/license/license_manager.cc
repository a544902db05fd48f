/*
 * Fetches licence data from the server through a session. Licenses and LicenseAssignmentManager
 * share one path: ManagerProperty retrieves a single property of the license manager named in the
 * session's content, and the caller decodes the node it finds there. QueryAssignedLicenses instead
 * invokes a method on a reference its caller supplies, such as the one LicenseAssignmentManager
 * returns. Errors from retrieval, calls and decoding are wrapped with the name of the step.
 */
#include "vim/license/license_manager.h"

#include <string>

#include "vim/property_collector.h"
#include "vim/xml.h"

namespace vmwp::vim::license {

namespace {

// The returned object hands out pugi nodes, which are handles that do not own their document. The
// caller therefore supplies `keep` to hold the retrieve result and must leave it alive until
// decoding is done.
runtime::Result<ObjectContent> ManagerProperty(const runtime::Context& ctx, const Session& session,
                                               const std::string& path, RetrieveResult* keep) {
  const ManagedObjectReference& manager = session.content().licenseManager;
  if (manager.empty()) return runtime::Error::New("the endpoint has no license manager");
  auto result = RetrieveOne(ctx, session, manager, {path});
  if (!result.ok()) return result.error();
  if (runtime::Error err = MissingError(*result)) return err;
  *keep = std::move(result).value();
  return keep->objects.front();
}

}  // namespace

runtime::Result<std::vector<LicenseManagerLicenseInfo>> Licenses(const runtime::Context& ctx,
                                                                 const Session& session) {
  RetrieveResult keep;
  auto manager = ManagerProperty(ctx, session, "licenses", &keep);
  if (!manager.ok()) return runtime::Wrap(manager.error(), "licenses");
  auto licenses = types::DecodeArray<LicenseManagerLicenseInfo>(manager->Get("licenses"));
  if (!licenses.ok()) return runtime::Wrap(licenses.error(), "licenses");
  return licenses;
}

runtime::Result<ManagedObjectReference> LicenseAssignmentManager(const runtime::Context& ctx,
                                                                 const Session& session) {
  RetrieveResult keep;
  auto manager = ManagerProperty(ctx, session, "licenseAssignmentManager", &keep);
  if (!manager.ok()) return runtime::Wrap(manager.error(), "license assignment manager");
  ManagedObjectReference ref = DecodeMoRef(manager->Get("licenseAssignmentManager"));
  // A null node and an element without text both decode to an empty reference, so this one test
  // covers both.
  if (ref.empty()) return runtime::Error::New("the endpoint has no license assignment manager");
  return ref;
}

runtime::Result<std::vector<LicenseAssignment>> QueryAssignedLicenses(
    const runtime::Context& ctx, const Session& session, const ManagedObjectReference& manager,
    std::string_view entity_id) {
  auto reply = session.Invoke(ctx, "QueryAssignedLicenses", manager, [&](SoapWriter& w) {
    if (!entity_id.empty()) w.Text("entityId", entity_id);
  });
  if (!reply.ok()) return runtime::Wrap(reply.error(), "QueryAssignedLicenses");
  types::Decoder d;
  std::vector<LicenseAssignment> out;
  // An answer without a returnval gives an empty list, not an error. The decoder is shared by the
  // iterations and checked once afterwards, so one bad record discards the whole list.
  for (pugi::xml_node rv = reply->returnval(); rv; rv = NextSame(rv)) types::Append(d, rv, out);
  if (d.error()) return runtime::Wrap(d.error(), "QueryAssignedLicenses");
  return out;
}

}  // namespace vmwp::vim::license
