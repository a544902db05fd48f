// `check --hosts FILE`: logs in to each host of a host list where the plugin
// would (the vCenter for a host that names one, else the host itself), with
// the TLS settings of the configuration the holder has (the check loads it
// first), reads the API version there and logs out, and says for each host
// what it answered or why it failed (certificate, credentials, time-out, a
// vCenter that does not manage the host, ...).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/config_check.h"
#include "vmware/metrics.h"

namespace vmwp::check {

// Called with each host's finding as soon as that host is done, one call at
// a time.
using FindingSink = std::function<void(const Finding&)>;

// At most this many hosts are tried at once: a silent host costs its
// time-out, and side by side those do not add up.
inline constexpr size_t kHostsSideBySide = 16;

// `hostsFile` is a JSON list of host records as the decrypted host list
// writes them ({"address", "vcenterIP", "username", "password", ...}).
// Returns the findings in the order of the list; `each` (when set) sees them
// in the order the hosts finish. Passwords never appear in a finding.
std::vector<Finding> CheckHosts(const std::string& hostsFile, const vmware::Metrics& vm,
                                const FindingSink& each = {});

}  // namespace vmwp::check
