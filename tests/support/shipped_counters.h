// The VM counters of the shipped counter file, for tests and benchmarks
// that run with what a user gets, so that the list lives in one place.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vmwp::testsupport {

// (object, counter) of each entry of the shipped file's
// "vmPerformancePaths", in its order; empty when the file cannot be read.
std::vector<std::pair<std::string, std::string>> ShippedVmCounters();

}  // namespace vmwp::testsupport
