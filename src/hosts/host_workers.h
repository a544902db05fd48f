// How many hosts one run of a kind handles at the same time: enough that a
// slow host does not hold up the run, few enough that a run costs a handful
// of threads and connections however many hosts there are.
//
// And how long a broadcaster's run waits for one host: a host that takes
// longer goes on by itself and hands its records over when it is done, and
// the run moves on to its other hosts and ends. A few seconds cover a
// healthy host's collection; what they cost the other hosts is one run's
// end (the start of the kind's next run) that much later, once for each
// spell a host stops answering, since the runs after it skip a host that
// is still busy (hosts/busy_hosts.h).
//
// A run moves on past at most kHostsLeftBehind such hosts; with that many
// still going, it waits for one of them to end before it begins another
// host. That bounds a run's threads and connections when every host is
// slow (a vCenter or an agent core that does not answer) to what the
// calls' own time limits allow.
#pragma once

#include <chrono>
#include <cstddef>

namespace vmwp::hosts {

inline constexpr std::size_t kHostWorkers = 4;
inline constexpr std::chrono::seconds kHostPatience{5};
inline constexpr std::size_t kHostsLeftBehind = 4;

// How many hosts the streamed runs of every kind collect at once between
// them. The kinds mostly run together, each with kHostWorkers hosts at a
// time; without a bound across them a cycle would hold a thread and a
// connection for each. A host past its patience gives its place back.
inline constexpr std::size_t kHostsAtOnce = 16;

}  // namespace vmwp::hosts
