#include "hosts/service.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hosts/collection_policy.h"
#include "hosts/host_board.h"
#include "runtime/select.h"
#include "runtime/sprintf.h"
#include "runtime/task.h"
#include "util/unmarshal_hosts.h"

namespace vmwp::hosts {

using namespace std::chrono_literals;

// The pause after a failed web-function attempt.
constexpr std::chrono::seconds kFetchPause{3};

service::service(runtime::Context ctx, runtime::Chan<bool> reload, runtime::Chan<bool> reconnect,
                 runtime::Chan<bool> event, Collaborators c)
    : ctx_(std::move(ctx)),
      cfg_(std::make_shared<const config::Config>(c.cfg ? *c.cfg : config::Config{})),
      log_(c.log),
      c_(std::move(c)),
      reload_(std::move(reload)),
      reconnect_(std::move(reconnect)),
      event_(std::move(event)),
      resetClientCh_(std::size_t{0}),
      updates_(std::size_t{0}),
      heartbeats_(ctx_, c_.heartbeatLimits) {}

std::shared_ptr<service> service::Make(runtime::Context ctx, runtime::Chan<bool> reload,
                                       runtime::Chan<bool> reconnect, runtime::Chan<bool> event,
                                       Collaborators c) {
  std::shared_ptr<service> s(new service(std::move(ctx), std::move(reload), std::move(reconnect),
                                         std::move(event), std::move(c)));
  // The copy of the configuration names the service as its host-list
  // provider. It must not own the service: the service owns the copy.
  auto named = std::make_shared<config::Config>(*s->cfg_);
  named->HostsInfo = std::shared_ptr<config::HostsProvider>(std::shared_ptr<void>(), s.get());
  s->cfg_ = std::move(named);
  return s;
}

std::shared_ptr<const config::Config> service::cfg() const {
  std::lock_guard lock(cfgMu_);
  return cfg_;
}

void service::ApplyConfig(const config::Config& next) {
  auto copy = std::make_shared<config::Config>(next);
  std::lock_guard lock(cfgMu_);
  copy->HostsInfo = cfg_->HostsInfo;
  cfg_ = std::move(copy);
}

runtime::Error service::Start(std::string_view transactionID) {
  std::optional<HostList> list = fetchHostList(transactionID, "Error in fetching data %v");
  if (!list || list->empty()) return runtime::Error::New("no hosts found on DC");
  SetCurrentHosts(*list);
  // The listener takes the heartbeats' verdicts from their first check on:
  // a heartbeat that started must not wait for the hosts still opening.
  // A pass it starts waits for the opening to end.
  runtime::Go([self = shared_from_this(), txid = std::string(transactionID)] {
    self->listenForReconnect(txid);
  });
  {
    std::lock_guard rebuild(rebuildMu_);
    initHosts(*list, transactionID);
  }
  listenForUpdates(*list, transactionID);
  reconnect_.Send(true, ctx_);
  return {};
}

runtime::Result<HostList> service::getHostsData(std::string_view transactionID) {
  auto text = c_.webfunctionSer->GetHostsDetails(transactionID, *c_.agentClient, *cfg());
  if (!text.ok()) return text.error();
  webfunction::DecryptResult decrypted = c_.webfunctionSer->DecryptData(transactionID, *text);
  if (decrypted.error) return decrypted.error;
  return util::UnmarshalHostsData(decrypted.value);
}

std::optional<HostList> service::fetchHostList(std::string_view txid, logger::Format failure) {
  for (int64_t attempt = 0; attempt < cfg()->WebFunctionCallAttempt; ++attempt) {
    runtime::Result<HostList> list = getHostsData(txid);
    if (list.ok()) return std::move(list).value();
    log_->Error(txid, "WebFunctionErr", failure, list.error());
    if (!sleep(kFetchPause)) return std::nullopt;
  }
  return std::nullopt;
}

bool service::sleep(std::chrono::nanoseconds d) {
  return !ctx_.WaitFor(c_.clock->Wait(d));
}

void service::initHosts(const HostList& list, std::string_view transactionID) {
  runtime::Chan<model::HostStatus> queue(list.size());
  auto [generation, cancel] = runtime::WithCancel(ctx_);
  runtime::CancelFunc previous;
  {
    std::lock_guard lock(genMu_);
    ch_ = queue;
    previous = std::exchange(cancelFn_, cancel);
  }
  // The callers end the previous generation first; ending it here as well
  // guarantees that no generation, and no closing task, is ever left over.
  if (previous) previous();
  runtime::Go([generation = generation, queue] {
    generation.Wait();
    queue.Close();
  });
  // Changes seen while there was no open queue go first.
  flushUnsent();

  // Side by side, so that a host whose login hangs delays no other host
  // by more than its own time limits. Entries that repeat a UUID open one
  // after another in the list's order, so the last one is the one kept.
  std::vector<std::vector<std::size_t>> byUUID;
  std::map<std::string, std::size_t> group;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto [it, added] = group.emplace(list[i].UUID, byUUID.size());
    if (added) byUUID.emplace_back();
    byUUID[it->second].push_back(i);
  }
  std::atomic<int> initialized{0};
  runtime::ForEachBounded(byUUID.size(), kHostWorkers, [&](std::size_t g) {
    for (std::size_t i : byUUID[g]) {
      const model::Host& host = list[i];
      if (runtime::Error err = populateHost(ctx_, host, c_.agentClient, transactionID)) {
        log_->Error(transactionID, "", "failed to create vmware client for host with IP: %s %v",
                    host.Address, err);
        reportUnopened(host, err);
        continue;
      }
      ++initialized;
    }
  });
  log_->Info(transactionID, "Number of hosts initialized: %d", initialized.load());
}

runtime::Error service::populateHost(const runtime::Context& ctx, const model::Host& host,
                                     const std::shared_ptr<agent::Client>& agentClient,
                                     std::string_view transactionID) {
  auto opened = c_.newClientService->NewClient(ctx, host, resetClientCh_);
  if (!opened.ok() || *opened == nullptr) {
    return runtime::Errorf("failed to create vmware client for host with IP : %s %v", host.Address,
                           opened.error());
  }
  std::shared_ptr<vmware::Client> client = *opened;
  runtime::Chan<std::string> stop(std::size_t{0});
  if (client->IsVC()) {
    log_->Debug(transactionID, "Created vmware vcenter client for host: %s vcenter IP : %s",
                host.Address, client->Host());
  } else {
    log_->Debug(transactionID, "Created vmware client for host: %v", client->Host());
  }

  const std::shared_ptr<const config::Config> cfg = this->cfg();
  const config::Watchdog& watchdog = cfg->Watchdog;
  model::HostInformation info = model::MakeHostInformation(host);
  auto hb = std::make_shared<hostHeartbeat>(hostHeartbeat::Fields{
      hostHeartbeat::PingInterval(watchdog),
      hostHeartbeat::MaxAttemptInterval(watchdog),
      client,
      info,
      watchdog,
      agentClient,
      cfg->AgentPath.Heartbeat,
      stop,
      0,
      0,
      c_.registerFactory,
      cfg->AgentPath.Registration,
      reconnect_,
      c_.clock,
      log_,
      [weak = weak_from_this()](const model::HostStatus& status) {
        if (auto self = weak.lock()) self->statusChecked(status);
      },
  });
  auto [heartbeatDone, markEnded] = runtime::WithCancel(runtime::Context::Background());

  std::optional<managedHost> replaced;
  {
    std::lock_guard lock(hostsMu_);
    managedHost& slot = hosts_[host.UUID];
    if (slot.hb != nullptr) replaced = std::move(slot);
    slot = managedHost{hb, stop, info, client, heartbeatDone};
  }
  heartbeats_.Add(hb, std::string(transactionID), markEnded);
  if (replaced) {
    // The replaced heartbeat takes its signal after its next check; this
    // start-up or rebuild need not wait for that.
    runtime::Go([self = shared_from_this(), old = std::move(*replaced)]() mutable {
      std::vector<managedHost> one;
      one.push_back(std::move(old));
      self->stopHosts(std::move(one));
    });
  }
  return {};
}

void service::stopHosts(std::vector<managedHost> entries) {
  // All signals are offered at once: each heartbeat takes its own at the end
  // of its period, so the whole fleet stops within about one period.
  while (!entries.empty()) {
    std::size_t done = 0;
    runtime::Select select;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      select.Send(entries[i].stopHeartbeat, entries[i].hostInformation.HostIPAddress,
                  [&done, i] { done = i; });
      select.Done(entries[i].heartbeatDone, [&done, i] { done = i; });
    }
    select.Wait();
    managedHost entry = std::move(entries[done]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(done));
    entry.hb.reset();
    if (c_.releaseClient) c_.releaseClient(std::move(entry.client));
  }
}

std::optional<managedHost> service::takeHost(const std::string& uuid) {
  std::lock_guard lock(hostsMu_);
  auto it = hosts_.find(uuid);
  if (it == hosts_.end()) return std::nullopt;
  managedHost entry = std::move(it->second);
  hosts_.erase(it);
  return entry;
}

void service::deleteHostFromManagedHostList(const HostList& list, std::string_view transactionID) {
  std::vector<managedHost> removed;
  for (const model::Host& host : list) {
    if (std::optional<managedHost> entry = takeHost(host.UUID)) {
      removed.push_back(std::move(*entry));
    } else {
      log_->Info(transactionID, "Host with UUID %s not Found on the list of managed host",
                 host.UUID);
    }
  }
  stopHosts(std::move(removed));
}

void service::endGeneration() {
  runtime::CancelFunc cancel;
  {
    std::lock_guard lock(genMu_);
    cancel = cancelFn_;
  }
  if (cancel) cancel();
}

void service::reportUnopened(const model::Host& host, const runtime::Error& err) {
  // Without a client the host has no heartbeat to tell that it is down (a
  // rebuild may have stopped the heartbeat that was about to), nor, once it
  // is back, that it is up again: its state is checked here instead, and
  // reported as a failed health check would be.
  model::HostStatus down;
  down.Type = resourceModel::vmware::kHostTypeESXi;
  down.UUID = host.UUID;
  down.Hostname = host.Address;
  down.Address = host.VCenterIP.empty() ? host.Address : host.VCenterIP;
  down.State = resourceModel::vmware::kPoweredOff;
  down.Error = err.Text();
  down.EventTimestampUtc = json::Time::Now();
  HostBoard::Process().NotOpened(host.UUID, down.Error);
  statusChecked(down);
}

std::string service::reportedState(const model::HostStatus& status) {
  return status.Error.empty() ? status.State : "notReachable";
}

bool service::tryReport(const model::HostStatus& status) {
  bool refused = false;
  statuses_.Report(status.UUID, reportedState(status), [&] {
    refused = !Disconnected().TrySend(status);
    return !refused;
  });
  return !refused;
}

void service::flushUnsentLocked() {
  while (!unsent_.empty() && tryReport(unsent_.front())) unsent_.pop_front();
}

void service::flushUnsent() {
  std::lock_guard lock(unsentMu_);
  flushUnsentLocked();
}

void service::statusChecked(const model::HostStatus& status) {
  std::lock_guard lock(unsentMu_);
  flushUnsentLocked();
  const auto waiting = std::find_if(unsent_.rbegin(), unsent_.rend(),
                                    [&](const auto& s) { return s.UUID == status.UUID; });
  if (waiting != unsent_.rend()) {
    // Behind its host's older news; a repeat of the newest adds nothing.
    if (reportedState(*waiting) != reportedState(status)) unsent_.push_back(status);
    return;
  }
  if (!tryReport(status)) {
    log_->Debug(logger::kNoTxid,
                "status of host %q not queued yet: the status queue is full or closed",
                status.Hostname);
    unsent_.push_back(status);
  }
}

runtime::Chan<model::HostStatus> service::Disconnected() {
  std::lock_guard lock(genMu_);
  return ch_;
}

std::map<std::string, vmware::HostData> service::GetAllHosts() {
  std::map<std::string, vmware::HostData> all;
  std::lock_guard lock(hostsMu_);
  for (const auto& [uuid, entry] : hosts_) {
    all.emplace(uuid, vmware::HostData{entry.hostInformation, entry.client});
  }
  return all;
}

runtime::Result<std::vector<resourceModel::vmware::Server>> service::GetHostsInformation(
    std::string_view transactionID) {
  std::vector<std::shared_ptr<vmware::Client>> clients;
  {
    std::lock_guard lock(hostsMu_);
    clients.reserve(hosts_.size());
    for (const auto& [uuid, entry] : hosts_) clients.push_back(entry.client);
  }
  // Side by side, within the bound of a kind's run, in the map's order.
  std::vector<std::optional<resourceModel::vmware::Server>> built(clients.size());
  runtime::ForEachBounded(clients.size(), kHostWorkers, [&](std::size_t i) {
    auto mapping = clients[i]->BuildHostGuestMapping();
    if (!mapping.ok()) {
      // An endpoint that refuses or does not answer said so once for all
      // its hosts.
      if (vmware::IsEndpointError(mapping.error())) {
        log_->Debug(transactionID, "Host guest mapping building error: %q", mapping.error());
      } else {
        log_->Error(transactionID, "", "Host guest mapping building error: %q", mapping.error());
      }
      return;
    }
    built[i] = std::move(mapping).value();
  });
  std::vector<resourceModel::vmware::Server> servers;
  for (auto& server : built) {
    if (server) servers.push_back(std::move(*server));
  }
  return servers;
}

void service::sendReload() {
  // Once real-time events have been on, the broadcasters read the queue for
  // the rest of the run, also while a reload has switched them off.
  if (!cfg()->EnableRealTimeEvent) return;
  reload_.Send(true, ctx_);
}

}  // namespace vmwp::hosts
