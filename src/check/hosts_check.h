// `check --hosts FILE`: logs in to each host of a host list with the TLS
// settings of the configuration the holder has (the check loads it first),
// reads its API version and logs out, and says for each host what it
// answered or why it failed (certificate, credentials, time-out, ...).
#pragma once

#include <string>
#include <vector>

#include "check/config_check.h"
#include "vmware/metrics.h"

namespace vmwp::check {

// `hostsFile` is a JSON list of host records as the decrypted host list
// writes them ({"address", "username", "password", ...}). Passwords never
// appear in a finding.
std::vector<Finding> CheckHosts(const std::string& hostsFile, const vmware::Metrics& vm);

}  // namespace vmwp::check
