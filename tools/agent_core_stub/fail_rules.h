// Which paths the stand-in answers with a failure status instead of 200.
// Tests change the rules while the stand-in runs, so access is locked.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::tools {

struct FailRule {
  std::string path;
  int status = 0;
};

// "PATH=STATUS", STATUS a number from 200 to 599, or 0: no answer until the
// rule changes (an agent core that hangs); the last '=' splits, so a path
// may itself hold '='.
runtime::Result<FailRule> ParseFailRule(std::string_view text);

class FailRules {
 public:
  // Status 200 removes the rule for the path.
  void Set(const FailRule& rule);
  std::optional<int> Lookup(const std::string& path) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, int> status_;
};

}  // namespace vmwp::tools
