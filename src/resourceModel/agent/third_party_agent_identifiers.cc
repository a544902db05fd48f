/*
 * Maps the two identifier structs to JSON: each JsonRecord() builds its table of keys and members
 * once, on the first call, and returns a reference to that same table afterwards.
 */
#include "resourceModel/agent/third_party_agent_identifiers.h"

namespace vmwp::resourceModel::agent {

const json::Record<IdentifierErrInfo>& IdentifierErrInfo::JsonRecord() {
  static const json::Record<IdentifierErrInfo> r(
      json::Field("errorCode", &IdentifierErrInfo::ErrorCode),
      json::Field("errorDetails", &IdentifierErrInfo::ErrorDetails));
  return r;
}

// Only the two maps carry a flag; Changed is written even when false.
const json::Record<ThirdPartyAgentIdentifiers>& ThirdPartyAgentIdentifiers::JsonRecord() {
  using T = ThirdPartyAgentIdentifiers;
  // A map that was never filled is null on the platform side, not {}.
  static const json::Record<T> r(
      json::Field("identifierValues", &T::IdentifierValues, json::kNullIfEmpty),
      json::Field("identifierErrors", &T::IdentifierErrors, json::kNullIfEmpty),
      json::Field("changed", &T::Changed));
  return r;
}

}  // namespace vmwp::resourceModel::agent
