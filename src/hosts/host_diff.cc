#include "hosts/host_diff.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace vmwp::hosts {

bool MarkedDeleted(const model::Host& host) {
  std::string key = host.KeyName;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key.find("del*del") != std::string::npos;
}

std::map<std::string, std::vector<model::Host>> checkForModifiedHosts(
    const std::vector<model::Host>& oldList, const std::vector<model::Host>& newList) {
  std::unordered_map<std::string, const model::Host*> before;
  for (const model::Host& h : oldList) before[h.UUID] = &h;
  std::unordered_map<std::string, const model::Host*> after;
  for (const model::Host& h : newList) {
    if (!MarkedDeleted(h)) after[h.UUID] = &h;
  }

  std::map<std::string, std::vector<model::Host>> diff{{kDeletedHosts, {}}, {kAddedHosts, {}}};
  for (const auto& [uuid, host] : before) {
    if (!after.contains(uuid)) diff[kDeletedHosts].push_back(*host);
  }
  for (const auto& [uuid, host] : after) {
    if (!before.contains(uuid)) diff[kAddedHosts].push_back(*host);
  }
  return diff;
}

}  // namespace vmwp::hosts
