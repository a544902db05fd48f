#include "check/command.h"

#include <optional>
#include <ostream>

#include "check/config_check.h"
#include "check/hosts_check.h"

namespace vmwp::check {
namespace {

constexpr const char* kDefaultConfig = "vmware_agent_plugin_cfg.json";
constexpr const char* kUsage =
    "usage: vmware_agent_plugin check [--strict] [--hosts FILE] [CONFIG]\n";

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

struct Words {
  std::optional<std::string> config;
  std::optional<std::string> hosts;
  // Notes count as problems: for a deploy that wants every kind on and
  // every counter known.
  bool strict = false;
};

// Nothing when the words are not understood.
std::optional<Words> Parse(const std::vector<std::string>& args) {
  Words w;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--strict" && !w.strict) {
      w.strict = true;
    } else if (a == "--hosts" && i + 1 < args.size() && !w.hosts) {
      w.hosts = args[++i];
    } else if (a.rfind("--hosts=", 0) == 0 && !w.hosts) {
      w.hosts = a.substr(8);
    } else if (!a.empty() && a[0] != '-' && !w.config) {
      w.config = a;
    } else {
      return std::nullopt;
    }
  }
  return w;
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& args, std::ostream& out,
                    const vmware::Metrics& vm, const std::string& exeLink) {
  const std::optional<Words> words = Parse(args);
  if (!words) {
    out << kUsage;
    return 1;
  }
  CheckOptions options;
  options.configPath = words->config.value_or(kDefaultConfig);
  options.exeLink = exeLink;
  size_t problems = 0;
  size_t notes = 0;
  auto print = [&](const Finding& f) {
    switch (f.severity) {
      case Finding::kProblem:
        ++problems;
        out << "problem: ";
        break;
      case Finding::kNote:
        ++notes;
        out << "note: ";
        break;
      case Finding::kOk:
        out << "ok: ";
        break;
    }
    out << f.text << "\n";
  };
  for (const Finding& f : CheckConfiguration(options)) print(f);
  if (words->hosts) {
    // After the configuration: its TLS settings are the ones the logins use.
    // A line per host as each is done, whatever order they finish in.
    out.flush();
    CheckHosts(*words->hosts, vm, [&](const Finding& f) {
      print(f);
      out.flush();
    });
  }
  out << options.configPath << ": "
      << (problems == 0 ? "no problems" : Plural(problems, "problem"));
  if (notes > 0)
    out << (problems == 0 ? " (" : ", ") << Plural(notes, "note") << (problems == 0 ? ")" : "");
  if (notes > 0 && words->strict) out << "; --strict counts the notes";
  out << "\n";
  return problems == 0 && !(words->strict && notes > 0) ? 0 : 1;
}

}  // namespace vmwp::check
