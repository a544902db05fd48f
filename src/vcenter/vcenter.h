// The product description of a vCenter server, for the vCenter-info kind.
#pragma once

#include <string>

#include "resourceModel/vmware/vcenter_info.h"
#include "vmware/client.h"

namespace vmwp::vcenter {

class VCenterManager {
 public:
  virtual ~VCenterManager() = default;
  // The "about" block the client's session read at login; sends no request
  // and cannot fail (a client without a session gives an empty record).
  virtual resourceModel::vmware::VCenterInfo GetVCenterInfo(const std::string& transactionID,
                                                            const vmware::Client& client) = 0;
};

class vcenterService final : public VCenterManager {
 public:
  resourceModel::vmware::VCenterInfo GetVCenterInfo(const std::string& transactionID,
                                                    const vmware::Client& client) override;
};

}  // namespace vmwp::vcenter
