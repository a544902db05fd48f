// What the configured hosts of one run of a kind share: their endpoints'
// sessions, and one read of what host selection needs.
//
// The sessions are the endpoints' (vmware::Endpoint): kept logged in across
// runs and kinds, so a run logs in only when its endpoint has no live
// session. Within a run the hosts of one endpoint take its session once:
// hosts asking at once wait for one answer, and a failed login is the
// failure of every host of that endpoint in the run, each with its own
// address in the error, without a login per host. A host that met its
// session lost (Lost) makes the endpoint log in anew for the next host, and
// is worth one more try in the same run (RetryOnLostSession).
//
// Picking each host out of a vCenter's inventory by reading every host for
// every host costs the square of the hosts: the run takes the endpoint's
// host index, read at most once since the run began (runs of other kinds
// that begin before that read share it), and each host then reads its own
// host systems alone.
//
// When the run knows its hosts, a host's read of its own host systems
// also reads those of the next hosts of its endpoint that it will ask for
// the same properties, up to kHostsPerRead of them, in one call; those
// hosts then take theirs from it. A vCenter's hundred hosts cost a kind a
// handful of host-system reads instead of a hundred. Should that one call
// fail, the host that made it reads its own alone, and the others read
// theirs when they come, so a host the server lost fails alone.
//
// A host configured by name is resolved once per run (util/resolve_host.h),
// within a few seconds, whichever of its collections asks first.
//
// Thread-safe: the hosts of a run may ask at the same time; the first asker
// of an endpoint does the work while the others wait for its result.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/collection_policy.h"  // kHostsPerRead
#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "util/host_match.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vmware/endpoint.h"
#include "vmware/host_index.h"
#include "vmware/metrics.h"

namespace vmwp::hosts {

// Sessions logged in through `vm`'s NewClient, for endpoints made without
// the process's registry (a test's fake service): never checked or logged
// out.
std::shared_ptr<const vmware::SessionSource> SessionsOf(std::shared_ptr<vmware::Metrics> vm);

class EndpointRun {
 public:
  // `endpoints` are the process's endpoints (null: the run's own, logged in
  // through `vm`). `hosts`, when given, are the run's hosts in the order it
  // takes them up.
  explicit EndpointRun(std::shared_ptr<vmware::Metrics> vm,
                       std::shared_ptr<vmware::Endpoints> endpoints = nullptr,
                       std::shared_ptr<const std::vector<model::Host>> hosts = nullptr);

  // The session of the host's endpoint (its vCenter when it has one).
  // Hosts of one endpoint that ask for different `slot`s get different
  // sessions, for work a server limits per session (event collectors:
  // listeners ask for slots from vmware::kFirstListenerSlot on). A failure
  // names `h`.
  runtime::Result<std::shared_ptr<vim::Session>> Session(const runtime::Context& ctx,
                                                         const model::Host& h,
                                                         std::size_t slot = vmware::kSharedSlot);

  // `h` met the session Session() gave it lost on the server: the next
  // Session() of its endpoint and slot logs in anew, once for every host.
  void Lost(const model::Host& h, std::size_t slot = vmware::kSharedSlot);

  // The endpoint of `h`.
  std::shared_ptr<vmware::Endpoint> EndpointOf(const model::Host& h);

  // How `h` is told among host systems: its address, or the addresses its
  // name resolved to in this run.
  struct Match {
    util::AddressMatch match;
    runtime::Error lookup;  // why a name did not resolve
  };
  std::shared_ptr<const Match> Addresses(const model::Host& h);

  // The host systems of `h` with `paths`, as the metrics service's
  // HostSystems gives them, over the session Session() gave for `h`.
  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context& ctx, const model::Host& h, const vim::Session& session,
      const std::vector<std::string>& paths);

 private:
  // Host systems read with one set of paths for hosts that have not taken
  // them yet.
  struct Batch {
    std::mutex mu;  // held by the one asker that reads
    // By host (HostKey): the systems it picked, taken once.
    std::map<std::string, std::vector<vim::ManagedObjectReference>> waiting;
    // By reference: what was read, and how many waiting hosts picked it.
    struct Read {
      vim::types::HostSystem system;
      std::size_t takers = 0;
    };
    std::map<std::string, Read> read;
    std::set<std::string> served;  // hosts that had theirs
  };
  // One endpoint's slot as this run sees it.
  struct Endpoint {
    std::mutex mu;  // held by the one asker that asks the endpoint or reads the index
    std::shared_ptr<vmware::Endpoint> owner;
    // What the endpoint answered this run: its session, or why it has none
    // (the cause, without the asking host's address).
    std::optional<runtime::Result<std::shared_ptr<vim::Session>>> session;
    // The session last given to each host (HostKey), so that a host's
    // report of a loss names the session it met.
    std::map<std::string, std::weak_ptr<vim::Session>> given;
    std::optional<runtime::Result<std::shared_ptr<const vmware::HostIndex>>> index;
    std::map<std::vector<std::string>, std::shared_ptr<Batch>> batches;  // by paths, guarded by mu
  };
  std::shared_ptr<Endpoint> endpoint(const model::Host& h, std::size_t slot);
  runtime::Result<std::shared_ptr<const vmware::HostIndex>> index(const runtime::Context& ctx,
                                                                  Endpoint& e,
                                                                  const vim::Session& session);
  // Whether `h` is told by an address or by a name already resolved.
  bool resolved(const model::Host& h);
  // `h`'s host systems from `batch`, or read with those of the next hosts.
  runtime::Result<std::vector<vim::types::HostSystem>> batched(
      const runtime::Context& ctx, const model::Host& h, const Match& own,
      const vim::Session& session, const vmware::HostIndex& index, Batch& batch,
      const std::vector<std::string>& paths);
  struct Name {
    std::mutex mu;  // held by the one asker that resolves
    std::shared_ptr<const Match> match;
  };

  const std::shared_ptr<vmware::Metrics> vm_;
  const std::shared_ptr<vmware::Endpoints> endpoints_;
  const std::shared_ptr<const std::vector<model::Host>> hosts_;
  const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::mutex mu_;  // guards the two maps, not what they point to
  std::map<std::string, std::shared_ptr<Endpoint>> slots_;  // by endpoint and slot
  std::map<std::string, std::shared_ptr<Name>> names_;      // by configured address
};

// `work` once more when its first try met a lost session, after telling
// `run` so that the endpoint logs in anew: a run that met a lost session
// still collects that host.
template <class T>
runtime::Result<T> RetryOnLostSession(EndpointRun& run, const model::Host& h,
                                      const std::function<runtime::Result<T>()>& work) {
  return vmware::OnceMoreIfSessionLost<T>(work, [&] { run.Lost(h); });
}

}  // namespace vmwp::hosts
