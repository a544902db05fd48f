/*
 * Copies the about block of a client's session content, field by field, into a flat record; the
 * transaction ID goes unused.
 */
#include "vcenter/vcenter.h"

namespace vmwp::vcenter {

resourceModel::vmware::VCenterInfo vcenterService::GetVCenterInfo(const std::string&,
                                                                  const vmware::Client& client) {
  resourceModel::vmware::VCenterInfo info;
  auto session = client.GOVClient();
  // Returning early keeps the default record, so a caller can notice the missing session only by
  // the empty fields.
  if (!session) return info;
  const vim::AboutInfo& about = session->content().about;
  info.Name = about.name;
  info.FullName = about.fullName;
  info.Vendor = about.vendor;
  info.Version = about.version;
  info.Build = about.build;
  info.OsType = about.osType;
  info.ProductLineID = about.productLineId;
  info.APIType = about.apiType;
  info.UUID = about.instanceUuid;
  info.LicenseProductName = about.licenseProductName;
  info.LicenseProductVersion = about.licenseProductVersion;
  return info;
}

}  // namespace vmwp::vcenter
