// How many hosts one run of a kind handles at the same time: enough that a
// slow host does not hold up the run, few enough that a run costs a handful
// of threads and connections however many hosts there are.
#pragma once

#include <cstddef>

namespace vmwp::hosts {

inline constexpr std::size_t kHostWorkers = 4;

}  // namespace vmwp::hosts
