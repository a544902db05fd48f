/*
 * Maps a relation to its JSON keys through a table built once, on the first call, and shared by
 * later calls.
 */
#include "resourceModel/interasset/relation.h"

namespace vmwp::resourceModel::interasset {

using json::Field;
using json::kOmitEmpty;

// RelatedTo holds further Relation objects, so this table also describes the nested ones; a guest
// without relations omits "relatedTo".
const json::Record<Relation>& Relation::JsonRecord() {
  using R = Relation;
  static const json::Record<R> r(
      Field("name", &R::Name, kOmitEmpty), Field("endpointId", &R::EndpointID, kOmitEmpty),
      Field("partnerId", &R::PartnerID, kOmitEmpty), Field("clientId", &R::ClientID, kOmitEmpty),
      Field("siteId", &R::SiteID, kOmitEmpty),
      Field("probeEndpointId", &R::ProbeEndpointID, kOmitEmpty),
      Field("uniqueId", &R::UniqueID, kOmitEmpty),
      Field("relationshipType", &R::RelationshipType, kOmitEmpty),
      Field("relatedTo", &R::RelatedTo, kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::interasset
