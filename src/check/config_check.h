// The configuration check behind `vmware_agent_plugin check`: loads the
// configuration exactly as a start does (file, then VMWP_ environment) and
// lists, in plain words, what would make the plugin run otherwise than the
// operator wrote: keys the loader ignores, durations that fall back to a
// default, a CA file that cannot be read, a counter file that cannot be
// used; and, as notes, kinds that never run.
#pragma once

#include <string>
#include <vector>

namespace vmwp::check {

struct Finding {
  enum Severity {
    // Something is wrong: the check fails.
    kProblem,
    // Worth knowing, but may be meant that way (insecureSkipVerify, a
    // counter a vCenter or a newer host may know, a kind left out): the
    // check fails on notes only when asked to be strict.
    kNote,
    // A check that passed where passing is news (a host that answered).
    kOk,
  };
  Severity severity;
  std::string text;

  friend bool operator==(const Finding&, const Finding&) = default;
};

struct CheckOptions {
  std::string configPath;
  // The counter file is looked for beside the executable this link names,
  // as the generic performance kind does.
  std::string exeLink = "/proc/self/exe";
};

// Every finding, problems and notes in the order the configuration is
// read. A configuration that does not load gives that one problem.
std::vector<Finding> CheckConfiguration(const CheckOptions& options);

bool HasProblems(const std::vector<Finding>& findings);

}  // namespace vmwp::check
