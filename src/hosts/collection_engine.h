// The one engine that runs a kind's collection over a host list under one
// policy (hosts/collection_policy.h).
//
// What a run needs is passed in (the host list, how to collect one host,
// the kind's messages); what it did comes back in its report. The engine
// keeps only what the runs of the kinds that share it must agree on: which
// hosts a streamed run left collecting (hosts/busy_hosts.h), the hosts' API
// versions (hosts/version_cache.h) and the places for the hosts collected
// at once. The broadcasters' facades share one engine, so a facade built
// anew by a reload skips the hosts an earlier one left collecting; a
// request route's facade has one of its own.
//
// Thread-safe. Made with std::make_shared: a streamed run's hosts share the
// engine with the tasks they may go on in.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/busy_hosts.h"
#include "hosts/collection_policy.h"
#include "hosts/current_hosts.h"
#include "hosts/metrics.h"
#include "hosts/version_cache.h"
#include "logger/log.h"
#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/slots.h"
#include "runtime/task.h"
#include "vmware/endpoint.h"

namespace vmwp::hosts {

// One run of a kind, as the engine's messages and its busy hosts name it.
struct KindRun {
  std::string tx;
  const char* key;     // tells the kind apart among busy hosts
  const char* name;    // the kind in the run's lines
  const char* failed;  // a failed host: address and error ("DataNotRetrivedErr")
  std::shared_ptr<const HostList> hosts;
  // How many hosts at once; a run may ask for fewer than the policy's
  // workers (a collector that cannot be copied collects one at a time).
  std::size_t workers;
  // How long the streamed run waits for one host.
  std::chrono::nanoseconds patience;
};

class CollectionEngine : public std::enable_shared_from_this<CollectionEngine> {
 public:
  // `stop` (the process's stop) skips the hosts not begun and silences the
  // failures of those it cut short.
  CollectionEngine(CollectionPolicy policy, runtime::Context stop,
                   std::shared_ptr<logger::Log> log);

  const CollectionPolicy& policy() const { return policy_; }
  VersionCache& versions() const { return *versions_; }
  const runtime::Slots& places() const { return *places_; }

  // The whole answer: calls `one` for every host, `run.workers` at a time.
  // A failure is logged with `run.failed` unless the process is stopping
  // (at debug level when it is its endpoint's, which says so once);
  // hosts not begun when it stops are skipped. The results in the list's
  // order, none for a host that failed or was skipped.
  template <class T>
  std::vector<T> EachHost(const KindRun& run,
                          const std::function<runtime::Result<T>(const model::Host&)>& one) const {
    const HostList& hosts = *run.hosts;
    std::vector<std::optional<T>> byHost(hosts.size());
    runtime::ForEachBounded(hosts.size(), run.workers, [&](std::size_t i) {
      if (stop_.Done()) return;
      runtime::Result<T> got = one(hosts[i]);
      if (!got.ok()) {
        logFailure(run, hosts[i], got.error());
        return;
      }
      byHost[i] = std::move(got).value();
    });
    std::vector<T> out;
    for (std::optional<T>& got : byHost) {
      if (got) out.push_back(std::move(*got));
    }
    return out;
  }

  // The streamed run: calls `work` for every host that is not still busy
  // with the kind, each in a task of its own, `run.workers` at a time, and
  // waits for a host at most `run.patience`. `work` collects the host and
  // hands its records on, or fails (logged as EachHost logs it); it is
  // copied into the hosts' tasks, so it owns or shares what it uses.
  RunReport StreamHosts(const KindRun& run, std::function<runtime::Error(const model::Host&)> work);

 private:
  // A host's failure in `run`: an error line, unless the process is
  // stopping; at debug level when it is its endpoint's stored error (the
  // endpoint said its own trouble once; its hosts do not repeat it).
  void logFailure(const KindRun& run, const model::Host& h, const runtime::Error& err) const;

  const CollectionPolicy policy_;
  const runtime::Context stop_;
  const std::shared_ptr<logger::Log> log_;
  const std::shared_ptr<BusyHosts> busy_;
  const std::shared_ptr<VersionCache> versions_;
  // Places for the hosts that streamed runs collect at once, across kinds.
  const std::shared_ptr<runtime::Slots> places_;
};

}  // namespace vmwp::hosts
