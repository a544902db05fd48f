/*
 * Loads the shipped counter file as JSON and lists its VM counters as object and counter pairs.
 */
#include "support/shipped_counters.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace vmwp::testsupport {

std::vector<std::pair<std::string, std::string>> ShippedVmCounters() {
  std::ifstream in(VMWP_SHIPPED_COUNTER_FILE);
  // With exceptions off, a missing or malformed file yields a discarded value, which fails the
  // is_object test below.
  const nlohmann::json file = nlohmann::json::parse(in, nullptr, false);
  std::vector<std::pair<std::string, std::string>> counters;
  if (!file.is_object()) return counters;
  for (const nlohmann::json& entry : file.value("vmPerformancePaths", nlohmann::json::array())) {
    const nlohmann::json path = entry.value("path", nlohmann::json::object());
    counters.emplace_back(path.value("object", ""), path.value("counter", ""));
  }
  return counters;
}

}  // namespace vmwp::testsupport
