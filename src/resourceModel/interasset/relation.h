// The relation record of the platform's data model: a host and the guests
// related to it. Members mirror the JSON keys in order.
#pragma once

#include <string>
#include <vector>

#include "json/record.h"

namespace vmwp::resourceModel::interasset {

struct Relation {
  std::string Name;
  std::string EndpointID;
  std::string PartnerID;
  std::string ClientID;
  std::string SiteID;
  std::string ProbeEndpointID;
  std::string UniqueID;
  std::string RelationshipType;
  std::vector<Relation> RelatedTo;
  static const json::Record<Relation>& JsonRecord();
};

}  // namespace vmwp::resourceModel::interasset
