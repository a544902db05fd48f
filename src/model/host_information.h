// The identity of a managed endpoint, taken from its configured Host record
// without the credentials, so it can be handed to every part of the plugin.
#pragma once

#include <string>

#include "model/host.h"
#include "runtime/sprintf.h"

namespace vmwp::model {

struct HostInformation {
  std::string UUID;
  std::string GUID;
  std::string HostIPAddress;
  // Empty for a host watched directly.
  std::string VcenterIPAddress;
  std::string RegID;
  std::string KeyName;

  friend bool operator==(const HostInformation&, const HostInformation&) = default;
};

HostInformation MakeHostInformation(const Host& host);

inline auto GoRecord(const HostInformation*) {
  return runtime::GoFields("model.HostInformation",
                           runtime::GoField("UUID", &HostInformation::UUID),
                           runtime::GoField("GUID", &HostInformation::GUID),
                           runtime::GoField("HostIPAddress", &HostInformation::HostIPAddress),
                           runtime::GoField("VcenterIPAddress", &HostInformation::VcenterIPAddress),
                           runtime::GoField("RegID", &HostInformation::RegID),
                           runtime::GoField("KeyName", &HostInformation::KeyName));
}

}  // namespace vmwp::model
