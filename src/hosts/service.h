// The hosts service: the fleet of managed VMware endpoints.
//
// It fetches the host list, opens a vSphere client per endpoint and keeps
// each endpoint that connected in the managed-host map, with its identity
// and its heartbeat. Heartbeat failures start reconnection passes that
// rebuild every managed host; host-list updates and session-expiry notices
// rebuild them too. Each rebuild starts a new generation: a status queue and
// a context that closes it when the next rebuild ends the generation.
//
// Decisions on the open points of the design:
//   - Stopping a heartbeat never blocks on a heartbeat that has already
//     ended: every entry carries a context that ends when its heartbeat
//     returns, and the stop signal is given with a select on both. The
//     signals of a rebuild are offered to all its heartbeats at once, so
//     the rebuild waits about one period, not one period per host.
//   - The reload queue has a reader only while real-time events are on, so
//     the reload signal is sent only then (and gives up when the plugin
//     ends); with real-time events off it is skipped.
//   - A reconnection pass rebuilds the current host list (the last one
//     fetched), not the list of start-up: rebuilding hosts that an update
//     removed would bring them back.
//   - A session-expiry notice re-creates the host of the freshly fetched
//     list that has the notice's UUID. The old entry leaves the map first
//     and its heartbeat is stopped (its client released) before the new one
//     starts, so two heartbeats never run for one host. A UUID that is no
//     longer listed is logged and left to the next update.
//   - Whenever an entry is replaced anyway (a host list that repeats a
//     UUID, two rebuilds meeting) the replaced heartbeat is stopped: a
//     heartbeat without an entry could never be stopped again and would
//     outlive every rebuild.
//   - At most one reconnection pass runs at a time. A failed check while a
//     pass runs keeps that pass going instead of starting another one, which
//     would rebuild the fleet once more per failed check and let passes pile
//     up while a host stays down.
//   - Rebuilds (passes, updates, re-creations after a session expiry) take
//     turns; the map lock itself is held for single accesses only.
//   - Clients hold no session of their own: they work on their endpoint's
//     (vmware/endpoint.h), which every host of a vCenter and credentials
//     shares, and which re-logs in, backs off and fails at once for all of
//     them. A host whose endpoint refuses the credentials or does not
//     answer keeps its client and heartbeat, which probes the host's own
//     address, so it is not reported down for its vCenter's sake.
//   - An endpoint is closed (its sessions logged out, on the rebuilding
//     task) when an update's rebuild leaves no host naming it. Clients
//     that leave the map are handed to the client releaser.
//   - The heartbeats run on one scheduler per service (a timer and a bounded
//     pool of workers, see heartbeat_scheduler.h), not on a task each. Their
//     verdicts go to the reconnection listener, which takes each at once
//     and never waits on a heartbeat, so a worker's send cannot wedge the
//     pool; the listener runs before the first heartbeat starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/client.h"
#include "config/config.h"
#include "hosts/clock.h"
#include "hosts/current_hosts.h"
#include "hosts/heartbeat.h"
#include "hosts/heartbeat_scheduler.h"
#include "hosts/manager.h"
#include "hosts/status_tracker.h"
#include "logger/log.h"
#include "model/host_information.h"
#include "registration/registration.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "vmware/new_client.h"
#include "webfunction/web_function_service.h"

namespace vmwp::hosts {

// What the service works with. The constructor `New` fills it for the
// plugin; tests put their own peers in.
struct Collaborators {
  // Copied at creation.
  std::shared_ptr<const config::Config> cfg;
  std::shared_ptr<logger::Log> log;
  std::shared_ptr<agent::Client> agentClient;
  std::shared_ptr<webfunction::WebFunctionService> webfunctionSer;
  std::shared_ptr<vmware::NewClientService> newClientService;
  // The endpoints the clients (and, through Manager::Endpoints, the kinds
  // and listeners) work on. A rebuild from a new host list closes those
  // that no host names any more; null: none are closed.
  std::shared_ptr<vmware::Endpoints> endpoints;
  std::shared_ptr<registration::RegisterationFactory> registerFactory;
  std::shared_ptr<registration::DeRegisterService> deregisterService;
  std::shared_ptr<Clock> clock;
  // Takes a client that left the managed-host map; must not block. Null
  // drops it: its sessions belong to its endpoint, which outlives it.
  std::function<void(std::shared_ptr<vmware::Client>)> releaseClient;
  // The bounds of the heartbeats' worker pool.
  HeartbeatLimits heartbeatLimits;
};

// One entry of the managed-host map.
struct managedHost {
  std::shared_ptr<hostHeartbeat> hb;
  runtime::Chan<std::string> stopHeartbeat;
  model::HostInformation hostInformation;
  std::shared_ptr<vmware::Client> client;
  // Ends when the heartbeat has returned, so a stop signal is never given
  // to nobody.
  runtime::Context heartbeatDone;
};

class service final : public Manager, public std::enable_shared_from_this<service> {
 public:
  // An idle service: nothing fetched, no task started. `ctx` is the plugin's
  // cancellation context; every task of the service ends with it.
  static std::shared_ptr<service> Make(runtime::Context ctx, runtime::Chan<bool> reload,
                                       runtime::Chan<bool> reconnect, runtime::Chan<bool> event,
                                       Collaborators c);

  // The start-up: fetch the host list (attempts with a 3-second pause after
  // each failure), set up the managed hosts, start the update machinery and
  // the reconnection listener, and hand the listener a first trigger.
  // Returns once the listener has taken it. Fails with "no hosts found on
  // DC" when no list, or an empty one, was fetched.
  runtime::Error Start(std::string_view transactionID);

  // Manager.
  runtime::Chan<model::HostStatus> Disconnected() override;
  std::map<std::string, vmware::HostData> GetAllHosts() override;
  runtime::Result<std::vector<resourceModel::vmware::Server>> GetHostsInformation(
      std::string_view transactionID) override;
  // Starts the update trigger on the first call; every call returns the
  // same queue, so there is never a second trigger competing for requests.
  runtime::Chan<std::vector<model::Host>> Hosts(std::string_view transactionID) override;
  void ApplyConfig(const config::Config& next) override;
  std::shared_ptr<vmware::Endpoints> Endpoints() override { return c_.endpoints; }

  // The steps below are the service's own; they are reachable for the
  // package's tests.

  // Web function, decipher service, host records; the first error.
  runtime::Result<HostList> getHostsData(std::string_view transactionID);
  // A new generation from `list`; logs how many hosts were set up.
  void initHosts(const HostList& list, std::string_view transactionID);
  // Opens the host's client under `ctx`, makes its entry (replacing and
  // stopping an entry with the same UUID) and starts its heartbeat on the
  // service's scheduler, where it runs until stopped or the service ends.
  runtime::Error populateHost(const runtime::Context& ctx, const model::Host& host,
                              const std::shared_ptr<agent::Client>& agentClient,
                              std::string_view transactionID);
  // Every listed host leaves the map and its heartbeat is stopped.
  void deleteHostFromManagedHostList(const HostList& list, std::string_view transactionID);
  // Re-creates the host with `uuid` from a freshly fetched list.
  void reconnectClient(std::string_view transactionID, std::string_view uuid);
  // Starts the update listener on `list` (the list the hosts were built from).
  void listenForUpdates(const HostList& list, std::string_view transactionID);
  // Ends the current generation: its status queue closes.
  void endGeneration();

 private:
  service(runtime::Context ctx, runtime::Chan<bool> reload, runtime::Chan<bool> reconnect,
          runtime::Chan<bool> event, Collaborators c);

  // Fetches with the configured number of attempts, logging each failure
  // with `failure` (one %v for the error). Nothing when every attempt failed
  // or the plugin ended.
  std::optional<HostList> fetchHostList(std::string_view txid, logger::Format failure);
  // Waits `d` through the clock; false when the plugin ended first.
  bool sleep(std::chrono::nanoseconds d);
  // Removes the entry of `uuid` from the map, if there is one.
  std::optional<managedHost> takeHost(const std::string& uuid);
  // Gives each entry's heartbeat its stop signal, all at once, and releases
  // each client once its heartbeat took the signal (or had ended already).
  void stopHosts(std::vector<managedHost> entries);
  // True on the reload queue when someone reads it (real-time events on).
  void sendReload();

  // Trigger task: update requests and session-expiry notices.
  void trigger();
  void updateListener(std::string txid);
  void deregisterRemovedHost(const registration::HostMap& removed);
  void registerAddedHosts(const std::vector<model::Host>& added);

  // Reconnection listener and passes.
  void listenForReconnect(std::string txid);
  void reconnectHosts(std::string txid);
  std::chrono::nanoseconds waitForNextCheck(std::string_view txid);

  // The record in use: the one given at construction until ApplyConfig
  // replaces it. Read through cfg(), which hands out the whole record.
  std::shared_ptr<const config::Config> cfg() const;

  const runtime::Context ctx_;
  mutable std::mutex cfgMu_;
  std::shared_ptr<const config::Config> cfg_;
  const std::shared_ptr<logger::Log> log_;
  const Collaborators c_;
  const runtime::Chan<bool> reload_;
  const runtime::Chan<bool> reconnect_;
  const runtime::Chan<bool> event_;
  const vmware::SessionExpiryQueue resetClientCh_;
  const runtime::Chan<std::vector<model::Host>> updates_;
  // Runs every managed host's heartbeat; its tasks end with ctx_.
  HeartbeatScheduler heartbeats_;

  std::mutex genMu_;
  runtime::CancelFunc cancelFn_;         // guarded by genMu_
  runtime::Chan<model::HostStatus> ch_;  // guarded by genMu_

  // What was last put on a status queue for each host, over all
  // generations.
  StatusTracker statuses_;
  // Reports a host whose client could not be opened as not reachable.
  void reportUnopened(const model::Host& host, const runtime::Error& err);
  // Puts `status` on the current generation's status queue when it is news.
  // A full or closed queue (between generations) does not hold up the
  // heartbeat: the status waits among the unsent ones, and goes out, in
  // order, before any later status of its host.
  void statusChecked(const model::HostStatus& status);
  // Sends what waits among the unsent statuses, oldest first, until the
  // queue takes no more. Called with unsentMu_ held.
  void flushUnsentLocked();
  // The same, taking unsentMu_: for a new generation's queue.
  void flushUnsent();
  // Which of `StatusTracker`'s states the status is: a host that does not
  // answer and one that answers powered off are different news.
  static std::string reportedState(const model::HostStatus& status);
  // Tries to put `status` on the current queue, when it is news; false when
  // it was news and the queue did not take it.
  bool tryReport(const model::HostStatus& status);

  // Statuses that were news when checked but found no room on a queue; the
  // heartbeat that checked may have ended since (a rebuild stops it), so
  // nothing else would tell their change.
  std::mutex unsentMu_;
  std::deque<model::HostStatus> unsent_;  // guarded by unsentMu_

  std::mutex hostsMu_;
  std::map<std::string, managedHost> hosts_;  // guarded by hostsMu_

  // Held across a whole rebuild, never while only reading.
  std::mutex rebuildMu_;

  std::atomic<int32_t> reconnectStatus_{0};
  std::atomic<int64_t> attempts_{0};
  std::atomic<bool> passRunning_{false};

  std::once_flag triggerStarted_;
  // The list the managed hosts were last built from by an update; only the
  // update listener touches it once it runs.
  HostList updateList_;
};

}  // namespace vmwp::hosts
