// `vmware_agent_plugin check [--strict] [--hosts FILE] [CONFIG]`: checks the
// configuration a start with the same first argument would load
// (vmware_agent_plugin_cfg.json in the working directory by default) and,
// with --hosts, logs in to each host of a host list; one line per finding.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "vmware/metrics.h"

namespace vmwp::check {

// `args` are the words after "check", in any order. Returns the exit
// status: 0 when nothing is wrong (notes alone do not count, unless
// --strict), 1 when something is or the words are not understood. `vm` logs in to the hosts of
// --hosts.
int RunCheckCommand(const std::vector<std::string>& args, std::ostream& out,
                    const vmware::Metrics& vm, const std::string& exeLink = "/proc/self/exe");

}  // namespace vmwp::check
