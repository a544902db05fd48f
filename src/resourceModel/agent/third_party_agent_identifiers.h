// Identifiers that other agents on the endpoint report about themselves,
// and why some could not be read. The plugin has none to report, but the
// platform expects the object with its keys, empty maps written as null.
#pragma once

#include <map>
#include <string>

#include "json/record.h"

namespace vmwp::resourceModel::agent {

struct IdentifierErrInfo {
  std::string ErrorCode;
  std::string ErrorDetails;

  static const json::Record<IdentifierErrInfo>& JsonRecord();

  friend bool operator==(const IdentifierErrInfo&, const IdentifierErrInfo&) = default;
};

struct ThirdPartyAgentIdentifiers {
  // Agent name -> identifier name -> value.
  std::map<std::string, std::map<std::string, std::string>> IdentifierValues;
  // Agent name -> identifier name -> why it is missing.
  std::map<std::string, std::map<std::string, IdentifierErrInfo>> IdentifierErrors;
  bool Changed = false;

  static const json::Record<ThirdPartyAgentIdentifiers>& JsonRecord();

  friend bool operator==(const ThirdPartyAgentIdentifiers&,
                         const ThirdPartyAgentIdentifiers&) = default;
};

}  // namespace vmwp::resourceModel::agent
