// Which hosts a new host list adds and which it removes, by UUID.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/host.h"

namespace vmwp::hosts {

inline constexpr const char* kDeletedHosts = "deletedHosts";
inline constexpr const char* kAddedHosts = "addedHosts";

// A key name containing "del*del", in any capitals, marks a host that the
// platform deleted but still lists.
bool MarkedDeleted(const model::Host& host);

// {"deletedHosts": hosts of `oldList` whose UUID is not in `newList`,
//  "addedHosts": hosts of `newList` whose UUID is not in `oldList`}.
// Marked hosts of the new list count as absent. Of hosts sharing a UUID the
// later one stands for it. The order within each list is not defined.
std::map<std::string, std::vector<model::Host>> checkForModifiedHosts(
    const std::vector<model::Host>& oldList, const std::vector<model::Host>& newList);

}  // namespace vmwp::hosts
