// One configured VMware endpoint as the decipher service hands it out,
// credentials included.
#pragma once

#include <string>
#include <vector>

#include "json/record.h"
#include "runtime/sprintf.h"

namespace vmwp::model {

struct Host {
  // Registration ID of the endpoint at the platform.
  std::string RegID;
  // Host name or IP address of the ESXi host.
  std::string Address;
  std::string Username;
  std::string Password;
  // The endpoint's UUID: the key under which the host is managed.
  std::string UUID;
  std::string GUID;
  std::vector<std::string> TargetIPs;
  // The vCenter that manages the host; empty for a host watched directly.
  std::string VCenterIP;
  // A key name containing "del*del" in any capitals marks a deleted host.
  std::string KeyName;

  // Keys are read without regard to case ("keyname" sets KeyName).
  static const json::Record<Host>& JsonRecord();

  friend bool operator==(const Host&, const Host&) = default;
};

// The password never appears in printed form: hosts are logged and put into
// error texts, and a log file is far easier to read than the decipher
// service's answer. A set password prints as "****", an empty one as "".
std::string MaskedPassword(const Host& h);

inline auto GoRecord(const Host*) {
  return runtime::GoFields(
      "model.Host", runtime::GoField("RegID", &Host::RegID),
      runtime::GoField("Address", &Host::Address), runtime::GoField("Username", &Host::Username),
      runtime::GoField("Password", &MaskedPassword), runtime::GoField("UUID", &Host::UUID),
      runtime::GoField("GUID", &Host::GUID), runtime::GoField("TargetIPs", &Host::TargetIPs),
      runtime::GoField("VCenterIP", &Host::VCenterIP), runtime::GoField("KeyName", &Host::KeyName));
}

}  // namespace vmwp::model
