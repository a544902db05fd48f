// The license manager: the licences an endpoint holds (ESXi and vCenter)
// and, on a vCenter, which licence each entity is assigned.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/license/license_types.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::license {

// The license manager's `licenses`, in the server's order. An endpoint
// without a license manager is an error.
runtime::Result<std::vector<LicenseManagerLicenseInfo>> Licenses(const runtime::Context& ctx,
                                                                 const Session& session);

// The license manager's `licenseAssignmentManager`; ESXi hosts have none,
// which is an error.
runtime::Result<ManagedObjectReference> LicenseAssignmentManager(const runtime::Context& ctx,
                                                                 const Session& session);

// QueryAssignedLicenses on `manager`. An empty `entity_id` asks for the
// assignments of every entity.
runtime::Result<std::vector<LicenseAssignment>> QueryAssignedLicenses(
    const runtime::Context& ctx, const Session& session, const ManagedObjectReference& manager,
    std::string_view entity_id = {});

}  // namespace vmwp::vim::license
