// The host's software licence, read from the endpoint's license manager.
#pragma once

#include <memory>
#include <string>

#include "resourceModel/asset/asset.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"

namespace vmwp::vmware::asset {

// In every path the licence key goes to ProductName and the licence name to
// ProductKey: that is where the platform's consumers read them.
class LicenseService {
 public:
  virtual ~LicenseService() = default;
  // The vCenter path when the session reaches a vCenter, else the ESXi path.
  virtual runtime::Result<resourceModel::asset::SoftwareLicenses> CollectLicenseInfo(
      const runtime::Context& ctx, const vim::Session& session,
      const std::string& address) const = 0;
  // The last licence the host holds; an empty entry when it holds none.
  virtual runtime::Result<resourceModel::asset::SoftwareLicenses> CollectLicenseInfoUsingEsxi(
      const runtime::Context& ctx, const vim::Session& session) const = 0;
  // The licence of the last assignment whose entity name equals `address`;
  // an empty entry when none does.
  virtual runtime::Result<resourceModel::asset::SoftwareLicenses> CollectLicenseInfoUsingVcenter(
      const runtime::Context& ctx, const vim::Session& session,
      const std::string& address) const = 0;
};

std::unique_ptr<LicenseService> NewLicenseService();

}  // namespace vmwp::vmware::asset
