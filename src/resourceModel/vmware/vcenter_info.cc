/*
 * Maps a vCenter's description of itself to and from JSON through a single table, built on the
 * first call and shared afterwards.
 */
#include "resourceModel/vmware/vcenter_info.h"

namespace vmwp::resourceModel::vmware {

const json::Record<VCenterInfo>& VCenterInfo::JsonRecord() {
  using json::Field;
  using json::kOmitEmpty;
  // Key spelling is part of the format and differs between records: the key here is "UUID", while
  // the host, server and machine tables use "uuid".
  static const json::Record<VCenterInfo> r(
      Field("name", &VCenterInfo::Name, kOmitEmpty),
      Field("fullName", &VCenterInfo::FullName, kOmitEmpty),
      Field("vendor", &VCenterInfo::Vendor, kOmitEmpty),
      Field("version", &VCenterInfo::Version, kOmitEmpty),
      Field("build", &VCenterInfo::Build, kOmitEmpty),
      Field("osType", &VCenterInfo::OsType, kOmitEmpty),
      Field("productLineID", &VCenterInfo::ProductLineID, kOmitEmpty),
      Field("apiType", &VCenterInfo::APIType, kOmitEmpty),
      Field("UUID", &VCenterInfo::UUID, kOmitEmpty),
      Field("licenseProductName", &VCenterInfo::LicenseProductName, kOmitEmpty),
      Field("licenseProductVersion", &VCenterInfo::LicenseProductVersion, kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::vmware
