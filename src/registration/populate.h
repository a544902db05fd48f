// Filling a provisioning record from what vSphere says about a host or a
// vCenter. Each builder writes only the fields whose source is present, so
// several hosts can be folded into one record, later ones overwriting what
// they have.
#pragma once

#include "resourceModel/agent/provisioning_data.h"
#include "vim/service_content.h"
#include "vim/types/host.h"

namespace vmwp::registration {

inline constexpr const char* kEndpointTypeEsxi = "Vmware-Esxi";
inline constexpr const char* kEndpointTypeVcenter = "Vmware-Vcenter";

// An ESXi host, from its summary, config and hardware properties.
void populateHostRegistrationObj(const vim::types::HostSystem& host,
                                 resourceModel::agent::ProvisioningData& out);

// A vCenter, from the AboutInfo of its service content.
void populateVCenterRegistrationObj(const vim::AboutInfo& about,
                                    resourceModel::agent::ProvisioningData& out);

}  // namespace vmwp::registration
