// The performance counters an ESXi host offers, by full name
// (group.name.rollup, the form the counter file's object and counter make
// together). A vCenter or a newer host may offer more, so a name outside
// this set is worth a note, not a failure.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace vmwp::check {

const std::set<std::string, std::less<>>& KnownCounters();

}  // namespace vmwp::check
