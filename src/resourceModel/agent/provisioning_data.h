// The provisioning record: how an endpoint announces itself to the agent
// core. The mapping fields identify the endpoint at the platform and sit at
// the top level of the JSON object, before the record's own fields.
#pragma once

#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"
#include "resourceModel/agent/system_info.h"
#include "resourceModel/agent/third_party_agent_identifiers.h"

namespace vmwp::resourceModel::agent {

using Tag = std::string;

// Every key is left out when empty.
struct EndpointMapping {
  std::string EndpointID;
  std::string AgentID;
  std::string AgentPublicID;
  std::string PartnerID;
  std::string SiteID;
  std::string ClientID;
  std::string LegacyRegID;
  bool Installed = false;
  std::string Mode;
  std::string EndpointType;

  static const json::Record<EndpointMapping>& JsonRecord();

  friend bool operator==(const EndpointMapping&, const EndpointMapping&) = default;
};

struct ProvisioningData {
  EndpointMapping Mapping;
  SystemInfo SysInfo;
  SystemInfo SysInfoAPI;
  std::string PublicIPAddress;
  std::string Token;
  std::string AgentInstalledVersion;
  json::Time DcTimestampUTC;
  json::Time DcAgentInstalledTSUTC;
  std::string CollectionMethod;
  std::string AgentPublicKey;
  std::string SBAUUID;
  // Always written, even empty: the platform tells endpoint kinds by it.
  std::string SubResourceType;
  std::string HyperVisorName;
  std::string VMHostUUID;
  std::string ProbeEndpointID;
  std::vector<Tag> Tags;
  agent::ThirdPartyAgentIdentifiers ThirdPartyAgentIdentifiers;

  static const json::Record<ProvisioningData>& JsonRecord();

  friend bool operator==(const ProvisioningData&, const ProvisioningData&) = default;
};

}  // namespace vmwp::resourceModel::agent
