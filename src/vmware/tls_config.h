// The TLS trust of vSphere endpoints, one configuration setting for every
// connection to them (sessions, probes, metrics): read here, in one place,
// and handed to the clients that connect.
#pragma once

#include "vim/transport.h"

namespace vmwp::vmware {

// The trust as the current configuration sets it; verification against the
// system store without a configuration.
vim::TlsSettings ConfiguredTls();

}  // namespace vmwp::vmware
