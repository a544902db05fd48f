/*
 * Defines how the provisioning record and its mapping part are written as JSON: which member goes
 * under which key, in what order, and which keys vanish when empty. Each table is a function-local
 * static, built on the first call and then shared by reference.
 */
#include "resourceModel/agent/provisioning_data.h"

namespace vmwp::resourceModel::agent {

const json::Record<EndpointMapping>& EndpointMapping::JsonRecord() {
  using E = EndpointMapping;
  constexpr unsigned kOmit = json::kOmitEmpty;
  static const json::Record<E> r(
      json::Field("endpointID", &E::EndpointID, kOmit), json::Field("agentID", &E::AgentID, kOmit),
      json::Field("agentPublicID", &E::AgentPublicID, kOmit),
      json::Field("partnerID", &E::PartnerID, kOmit), json::Field("siteID", &E::SiteID, kOmit),
      json::Field("clientID", &E::ClientID, kOmit),
      json::Field("legacyRegID", &E::LegacyRegID, kOmit),
      json::Field("installed", &E::Installed, kOmit), json::Field("mode", &E::Mode, kOmit),
      json::Field("endpointType", &E::EndpointType, kOmit));
  return r;
}

const json::Record<ProvisioningData>& ProvisioningData::JsonRecord() {
  using P = ProvisioningData;
  constexpr unsigned kOmit = json::kOmitEmpty;
  // Fields without kOmit are written even when unset, so both SystemInfo objects and the two Dc
  // times always appear. An empty Token leaves no "token" key, while an empty SubResourceType
  // gives "subResourceType":"".
  static const json::Record<P> r(
      json::Inline(&P::Mapping), json::Field("sysInfo", &P::SysInfo),
      json::Field("sysInfoAPI", &P::SysInfoAPI),
      json::Field("publicIPAddress", &P::PublicIPAddress, kOmit),
      json::Field("token", &P::Token, kOmit),
      json::Field("agentInstalledVersion", &P::AgentInstalledVersion, kOmit),
      json::Field("dcTimestampUTC", &P::DcTimestampUTC),
      json::Field("dcAgentInstalledTSUTC", &P::DcAgentInstalledTSUTC),
      json::Field("collectionMethod", &P::CollectionMethod, kOmit),
      json::Field("agentPublicKey", &P::AgentPublicKey, kOmit),
      json::Field("sbauuid", &P::SBAUUID, kOmit),
      json::Field("subResourceType", &P::SubResourceType),
      json::Field("hyperVisorName", &P::HyperVisorName, kOmit),
      json::Field("vmHostUUID", &P::VMHostUUID, kOmit),
      json::Field("probeEndpointID", &P::ProbeEndpointID, kOmit),
      json::Field("tags", &P::Tags, kOmit),
      json::Field("thirdPartyAgentIdentifiers", &P::ThirdPartyAgentIdentifiers));
  return r;
}

}  // namespace vmwp::resourceModel::agent
