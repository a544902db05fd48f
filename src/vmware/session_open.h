// Building the SOAP endpoint URL of a host and opening a logged-in session
// on it. Error texts name addresses, never the user name or password.
#pragma once

#include <memory>
#include <string>

#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"

namespace vmwp::vmware {

// "https://user:password@<address>/sdk" with the user information
// percent-encoded, so that "@", ":" or "/" in a password survive. The
// address goes in unchanged (host, host:port or a bracketed IPv6 literal).
runtime::Result<std::string> getAPIPath(const std::string& address, const std::string& user,
                                        const std::string& password);

// A session on `connect_address` (the host itself or its vCenter) with the
// host's credentials and the configured TLS trust. Only `ctx` bounds its
// calls, besides the transport's connect and per-call time-outs.
runtime::Result<std::shared_ptr<vim::Session>> getGOVClient(const runtime::Context& ctx,
                                                            const model::Host& host,
                                                            const std::string& connect_address);

}  // namespace vmwp::vmware
