/*
 * Splits "PATH=STATUS" text into a rule and keeps the rules in one map behind one mutex, so a
 * lookup can run while another thread changes them. A path with no entry has no rule.
 */
#include "agent_core_stub/fail_rules.h"

#include <charconv>

namespace vmwp::tools {

runtime::Result<FailRule> ParseFailRule(std::string_view text) {
  size_t eq = text.rfind('=');
  if (eq == std::string_view::npos || eq == 0) {
    return runtime::Error::New("fail rule \"" + std::string(text) + "\" is not PATH=STATUS");
  }
  FailRule rule{std::string(text.substr(0, eq)), 0};
  std::string_view num = text.substr(eq + 1);
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), rule.status);
  // from_chars stops at the first character it cannot use, so "/a=50x" leaves `end` short of the
  // text and is refused, as is "/a=" with no digits.
  if (ec != std::errc() || end != num.data() + num.size() ||
      (rule.status != 0 && (rule.status < 200 || rule.status > 599))) {
    return runtime::Error::New("fail rule \"" + std::string(text) +
                               "\": status must be 0 or a number from 200 to 599");
  }
  return rule;
}

void FailRules::Set(const FailRule& rule) {
  std::lock_guard lock(mu_);
  if (rule.status == 200) {
    status_.erase(rule.path);
  } else {
    status_[rule.path] = rule.status;
  }
}

std::optional<int> FailRules::Lookup(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = status_.find(path);
  if (it == status_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vmwp::tools
