/*
 * Finds the licence record of one host, either from the host's own licence list or from a
 * vCenter's list of assignments. CollectLicenseInfo picks the path by what the session reaches,
 * and both paths turn their choice into a record through Entry. A failed query returns its error,
 * while finding no licence is a success with an empty record, so callers must tell the two apart.
 */
#include "vmware/asset/license.h"

#include "vim/license/license_manager.h"

namespace vmwp::vmware::asset {

namespace {

using resourceModel::asset::SoftwareLicenses;

SoftwareLicenses Entry(const vim::license::LicenseManagerLicenseInfo& info) {
  SoftwareLicenses l;
  l.ProductName = info.licenseKey;
  l.ProductKey = info.name;
  return l;
}

class lic final : public LicenseService {
 public:
  runtime::Result<SoftwareLicenses> CollectLicenseInfo(const runtime::Context& ctx,
                                                       const vim::Session& session,
                                                       const std::string& address) const override {
    if (session.content().IsVCenter()) {
      return CollectLicenseInfoUsingVcenter(ctx, session, address);
    }
    return CollectLicenseInfoUsingEsxi(ctx, session);
  }

  runtime::Result<SoftwareLicenses> CollectLicenseInfoUsingEsxi(
      const runtime::Context& ctx, const vim::Session& session) const override {
    auto licenses = vim::license::Licenses(ctx, session);
    if (!licenses.ok()) return licenses.error();
    // Must stay ahead of back(), which is undefined on an empty list.
    if (licenses->empty()) return SoftwareLicenses{};
    return Entry(licenses->back());
  }

  runtime::Result<SoftwareLicenses> CollectLicenseInfoUsingVcenter(
      const runtime::Context& ctx, const vim::Session& session,
      const std::string& address) const override {
    auto manager = vim::license::LicenseAssignmentManager(ctx, session);
    if (!manager.ok()) return manager.error();
    auto assigned = vim::license::QueryAssignedLicenses(ctx, session, *manager);
    if (!assigned.ok()) return assigned.error();
    SoftwareLicenses out;
    for (const auto& a : *assigned) {
      // There is no early exit, so for assignments to A, B and A again, address A yields the
      // third. The match is on exact text.
      if (a.entityDisplayName == address) out = Entry(a.assignedLicense);
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<LicenseService> NewLicenseService() {
  return std::make_unique<lic>();
}

}  // namespace vmwp::vmware::asset
