#include "model/host.h"

namespace vmwp::model {

// This form carries the real password; the masking applies to printing only.
const json::Record<Host>& Host::JsonRecord() {
  static const json::Record<Host> r(
      json::Field("regID", &Host::RegID, json::kOmitEmpty), json::Field("address", &Host::Address),
      json::Field("username", &Host::Username), json::Field("password", &Host::Password),
      json::Field("uuid", &Host::UUID), json::Field("guid", &Host::GUID),
      // A list that never arrived is written as null, not as [].
      json::Field("targetIPs", &Host::TargetIPs, json::kNullIfEmpty),
      json::Field("vcenterIP", &Host::VCenterIP), json::Field("KeyName", &Host::KeyName));
  return r;
}

// Four stars whatever the length, so the output does not reveal it.
std::string MaskedPassword(const Host& h) {
  return h.Password.empty() ? std::string() : std::string("****");
}

}  // namespace vmwp::model
