// Whether a host answers at all: an unauthenticated GET of its WSDL through
// the shared probe client. Sessions are not involved, so the check works
// while a session has expired and costs the server no login.
#pragma once

#include <string>

#include "runtime/context.h"
#include "vim/transport.h"
#include "vmware/client.h"

namespace vmwp::vmware {

// Probes https://<target>/sdk/vimService.wsdl. The status is an ESXi record
// addressed as `session_host` (the host part of the probing client's session
// URL, the vCenter for a managed host): poweredOn for an answer below 300;
// otherwise poweredOff with the failure's text in Error and as the error.
// `tls` picks the shared probe client of that trust.
HealthResult getHealth(const runtime::Context& ctx, const vim::TlsSettings& tls,
                       const std::string& session_host, const std::string& target);

}  // namespace vmwp::vmware
