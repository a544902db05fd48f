/*
 * Indexes both lists by UUID and looks up each one's keys in the other; a host whose other fields
 * changed under the same UUID appears in neither result.
 */
#include "hosts/host_diff.h"

#include <algorithm>
#include <unordered_map>

#include "runtime/strings.h"

namespace vmwp::hosts {

bool MarkedDeleted(const model::Host& host) {
  return runtime::ToLower(host.KeyName).find("del*del") != std::string::npos;
}

std::map<std::string, std::vector<model::Host>> checkForModifiedHosts(
    const std::vector<model::Host>& oldList, const std::vector<model::Host>& newList) {
  std::unordered_map<std::string, const model::Host*> before;
  for (const model::Host& h : oldList) before[h.UUID] = &h;
  std::unordered_map<std::string, const model::Host*> after;
  for (const model::Host& h : newList) {
    // Skipped before indexing, so a marked entry never displaces an earlier unmarked one with its
    // UUID.
    if (!MarkedDeleted(h)) after[h.UUID] = &h;
  }

  // Both keys exist even when nothing changed.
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
