#include "check/command.h"

#include <ostream>

#include "check/config_check.h"

namespace vmwp::check {
namespace {

constexpr const char* kDefaultConfig = "vmware_agent_plugin_cfg.json";
constexpr const char* kUsage = "usage: vmware_agent_plugin check [CONFIG]\n";

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& args, std::ostream& out,
                    const std::string& exeLink) {
  if (args.size() > 1 || (!args.empty() && args[0].size() > 1 && args[0][0] == '-')) {
    out << kUsage;
    return 1;
  }
  CheckOptions options;
  options.configPath = args.empty() ? kDefaultConfig : args[0];
  options.exeLink = exeLink;
  const std::vector<Finding> findings = CheckConfiguration(options);

  size_t problems = 0;
  for (const Finding& f : findings) {
    const bool problem = f.severity == Finding::kProblem;
    problems += problem ? 1 : 0;
    out << (problem ? "problem: " : "note: ") << f.text << "\n";
  }
  if (problems == 0) {
    out << options.configPath << ": no problems";
    if (!findings.empty()) out << " (" << Plural(findings.size(), "note") << ")";
    out << "\n";
    return 0;
  }
  out << options.configPath << ": " << Plural(problems, "problem");
  if (findings.size() > problems) out << ", " << Plural(findings.size() - problems, "note");
  out << "\n";
  return 1;
}

}  // namespace vmwp::check
