// What a vCenter server says about itself, as the platform's vmware data
// model describes it. Every key is left out when empty.
#pragma once

#include <string>

#include "json/record.h"

namespace vmwp::resourceModel::vmware {

struct VCenterInfo {
  std::string Name;
  std::string FullName;
  std::string Vendor;
  std::string Version;
  std::string Build;
  std::string OsType;
  std::string ProductLineID;
  std::string APIType;
  std::string UUID;
  std::string LicenseProductName;
  std::string LicenseProductVersion;

  static const json::Record<VCenterInfo>& JsonRecord();
};

}  // namespace vmwp::resourceModel::vmware
