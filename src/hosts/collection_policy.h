// Every tunable of the collection of a kind over the host list, with its
// default and why. One policy is given to the collection engine
// (hosts/collection_engine.h); what each field bounds is said here and
// nowhere else.
#pragma once

#include <chrono>
#include <cstddef>

namespace vmwp::hosts {

struct CollectionPolicy {
  // How many hosts one run of a kind handles at the same time: enough that
  // a slow host does not hold up the run, few enough that a run costs a
  // handful of threads and connections however many hosts there are.
  std::size_t workers = 4;

  // How long a broadcaster's run waits for one host: a host that takes
  // longer goes on by itself and hands its records over when it is done,
  // and the run moves on to its other hosts and ends. A few seconds cover a
  // healthy host's collection; what they cost the other hosts is one run's
  // end (the start of the kind's next run) that much later, once for each
  // spell a host stops answering, since the runs after it skip a host that
  // is still busy (hosts/busy_hosts.h). The whole answer of a request
  // route waits for every host.
  std::chrono::nanoseconds patience = std::chrono::seconds(5);

  // A run moves on past at most this many such hosts; with that many still
  // going, it waits for one of them to end before it begins another host.
  // That bounds a run's threads and connections when every host is slow (a
  // vCenter or an agent core that does not answer) to what the calls' own
  // time limits allow.
  std::size_t hostsLeftBehind = 4;

  // How many hosts the streamed runs of every kind that share an engine
  // collect at once between them. The kinds mostly run together, each with
  // `workers` hosts at a time; without a bound across them a cycle would
  // hold a thread and a connection for each. A host past its patience gives
  // its place back.
  std::size_t hostsAtOnce = 16;

  // How long a host's API version is kept. Without it every run of every
  // kind asks each host its version before collecting: a quarter of the
  // SOAP calls against a large vCenter. A version changes with an upgrade,
  // which restarts the host's services anyway.
  std::chrono::nanoseconds keepVersion = std::chrono::minutes(10);
  // How long a failed version check is kept: a host that does not answer
  // then costs the runs one check's time limit per this long instead of
  // every run's, which every other host of the run would wait out.
  std::chrono::nanoseconds keepVersionFailure = std::chrono::seconds(30);

  // How long a host is skipped as still busy with one collection before
  // the skip is worth a warning (once per busy spell): long enough that a
  // slow spell of a healthy host says nothing.
  std::chrono::nanoseconds warnBusyAfter = std::chrono::minutes(5);

  // How many hosts' host systems one read brings at most when a run's hosts
  // of one vCenter are read together (hosts/endpoint_run.h): a vCenter's
  // hundred hosts cost a kind a handful of reads instead of a hundred, and
  // one answer stays a few megabytes.
  std::size_t hostsPerRead = 16;
};

// The defaults, for the code that runs hosts side by side outside a kind's
// collection (the hosts service's start and reconnection passes) and for
// the endpoint's batched reads.
inline constexpr std::size_t kHostWorkers = CollectionPolicy{}.workers;
inline constexpr std::size_t kHostsPerRead = CollectionPolicy{}.hostsPerRead;

}  // namespace vmwp::hosts
