// The TLS trust of vSphere endpoints, one configuration setting for every
// connection to them (sessions, probes, metrics): read here, in one place,
// and handed to the clients that connect.
#pragma once

#include <string_view>

#include "config/config.h"
#include "logger/log.h"
#include "vim/transport.h"

namespace vmwp::vmware {

// The trust as the current configuration sets it; verification against the
// system store without a configuration.
vim::TlsSettings ConfiguredTls();

// While `cfg` turns certificate checking off, says so at WARN, so that a
// setting meant for tests does not go unnoticed where it runs (at start and
// after each reload).
void WarnIfUnverified(const config::Config& cfg, logger::Log& log, std::string_view txid);

}  // namespace vmwp::vmware
