// What the configured hosts of one run of a kind share: one session per
// endpoint and credentials, and one read of what host selection needs.
//
// Hosts that a vCenter manages all reach the same server; opening a session
// for each of them logs in and out of the vCenter once per host and kind
// (a pair of events in its log each time), and picking each host out of the
// vCenter's inventory by reading every host for every host costs the square
// of the hosts. A run therefore takes one session per endpoint and reads the
// host index once per endpoint; each host then reads its own host systems
// alone. Runs of different kinds that overlap share that session too when
// they are given the same registry (the broadcasters' facades share
// vmware::SharedRunSessions): one login serves all the kinds that run at the
// same time.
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
// The session is logged out when the run and everything it handed the
// session to have let go of it. A failed login or index read is the failure
// of every host of that endpoint in the run: the next run is the retry.
//
// Thread-safe: the hosts of a run may ask at the same time; the first asker
// of an endpoint does the work while the others wait for its result.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/host.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "util/host_match.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vmware/host_index.h"
#include "vmware/metrics.h"
#include "vmware/standing_sessions.h"

namespace vmwp::hosts {

// How many hosts' host systems one read brings at most.
inline constexpr std::size_t kHostsPerRead = 16;

class EndpointRun {
 public:
  // `sessions` holds the sessions that other runs may share (null: none
  // are shared beyond this run). `hosts`, when given, are the run's hosts
  // in the order it takes them up.
  explicit EndpointRun(std::shared_ptr<vmware::Metrics> vm,
                       std::shared_ptr<vmware::StandingSessions> sessions = nullptr,
                       std::shared_ptr<const std::vector<model::Host>> hosts = nullptr);

  // The session of the host's endpoint (its vCenter when it has one).
  // Hosts of one endpoint that ask for different `slot`s get different
  // sessions, for work a server limits per session (event collectors).
  runtime::Result<std::shared_ptr<vim::Session>> Session(const runtime::Context& ctx,
                                                         const model::Host& h,
                                                         std::size_t slot = 0);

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
  struct Endpoint {
    std::mutex mu;  // held by the one asker that logs in or reads the index
    std::optional<runtime::Result<std::shared_ptr<vim::Session>>> session;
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
  const std::shared_ptr<vmware::StandingSessions> sessions_;
  const std::shared_ptr<const std::vector<model::Host>> hosts_;
  std::mutex mu_;  // guards the two maps, not what they point to
  std::map<std::string, std::shared_ptr<Endpoint>> endpoints_;
  std::map<std::string, std::shared_ptr<Name>> names_;  // by configured address
};

}  // namespace vmwp::hosts
