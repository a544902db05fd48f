// Host-list updates: the trigger task answers update requests (fetching the
// list again) and session-expiry notices (re-creating one host); the update
// listener rebuilds the managed hosts from each new list, withdrawing the
// removed hosts from the agent core and announcing the added ones.
#include "hosts/host_diff.h"
#include "hosts/service.h"
#include "runtime/select.h"
#include "runtime/sprintf.h"
#include "runtime/task.h"
#include "utils/transaction_id.h"

namespace vmwp::hosts {

using namespace std::chrono_literals;

runtime::Chan<std::vector<model::Host>> service::Hosts(std::string_view /*transactionID*/) {
  // The task holds a shared_ptr to the service, which keeps it alive until trigger returns.
  std::call_once(triggerStarted_,
                 [this] { runtime::Go([self = shared_from_this()] { self->trigger(); }); });
  return updates_;
}

void service::trigger() {
  bool requestsClosed = false;
  for (;;) {
    const std::string txid = utils::GetTransactionID();
    bool ended = false;
    bool update = false;
    std::optional<std::string> expired;
    runtime::Select select;
    if (!requestsClosed) {
      select.Recv(event_, [&](std::optional<bool> v) {
        if (v) {
          update = true;
        } else {
          // A closed queue is ready at every select, so it is left out from here on; otherwise the
          // loop would spin. Session-expiry notices are still served.
          requestsClosed = true;
        }
      });
    }
    select.Recv(resetClientCh_, [&](std::optional<std::string> uuid) { expired = std::move(uuid); })
        .Done(ctx_, [&] { ended = true; })
        .Wait();
    if (ended) return;
    if (update) {
      log_->Info(txid, "Got the call to update the hosts_______");
      std::optional<HostList> list =
          fetchHostList(txid, "Error in fetching data while update from DC %v");
      // The request is dropped once the attempts are used up: the managed hosts stay as they are
      // until the next request.
      if (!list) continue;
      SetCurrentHosts(*list);
      // The queue has no buffer, so this waits until updateListener is back at its receive. During
      // a rebuild the trigger therefore takes neither requests nor expiry notices.
      updates_.Send(std::move(*list), ctx_);
    } else if (expired) {
      reconnectClient(txid, *expired);
    }
  }
}

void service::listenForUpdates(const HostList& list, std::string_view transactionID) {
  Hosts(transactionID);
  // Set before the listener task starts, which is why the field needs no lock.
  updateList_ = list;
  runtime::Go([self = shared_from_this(), txid = std::string(transactionID)] {
    self->updateListener(txid);
  });
}

void service::updateListener(std::string txid) {
  for (;;) {
    std::optional<HostList> next = updates_.Recv(ctx_);
    if (!next) return;
    log_->Info(txid, "Updating hosts");
    auto diff = checkForModifiedHosts(updateList_, *next);

    registration::HostMap removed;
    {
      std::lock_guard lock(hostsMu_);
      for (const model::Host& host : diff[kDeletedHosts]) {
        auto it = hosts_.find(host.UUID);
        removed[host.UUID] = it == hosts_.end()
                                 ? vmware::HostData{}
                                 : vmware::HostData{it->second.hostInformation, it->second.client};
      }
    }
    {
      std::lock_guard rebuild(rebuildMu_);
      deleteHostFromManagedHostList(updateList_, txid);
      if (!sleep(hostHeartbeat::PingInterval(cfg()->Watchdog))) return;
      deregisterRemovedHost(removed);
      removed.clear();  // the old clients may now be released
      endGeneration();
      initHosts(*next, txid);
      // The endpoints of the hosts that left (or whose credentials
      // changed) log out now, on this task, rather than whenever their
      // last user lets go.
      if (c_.endpoints) c_.endpoints->Retain(ctx_, *next);
      registerAddedHosts(diff[kAddedHosts]);
    }
    updateList_ = std::move(*next);
    sendReload();
  }
}

void service::deregisterRemovedHost(const registration::HostMap& removed) {
  c_.deregisterService->DeRegisterHosts(utils::GetTransactionID(), removed, *c_.agentClient);
}

void service::registerAddedHosts(const std::vector<model::Host>& added) {
  registration::HostMap hosts;
  {
    std::lock_guard lock(hostsMu_);
    for (const model::Host& host : added) {
      auto it = hosts_.find(host.UUID);
      // A host whose client could not be opened is not announced.
      if (it == hosts_.end()) continue;
      hosts[host.UUID] = vmware::HostData{it->second.hostInformation, it->second.client};
    }
  }
  // Works on copies, so hostsMu_ is not held during the call.
  c_.registerFactory->RegisterALLHost(utils::GetTransactionID(), hosts, *c_.agentClient,
                                      cfg()->AgentPath.Registration);
}

void service::reconnectClient(std::string_view transactionID, std::string_view uuid) {
  std::optional<HostList> list =
      fetchHostList(transactionID, "Error in fetching data while reconnectClient %v");
  if (!list) return;
  const model::Host* found = nullptr;
  // Of hosts sharing the UUID the later one stands for it, as in an update.
  for (const model::Host& host : *list) {
    if (host.UUID == uuid) found = &host;
  }
  if (found == nullptr) {
    log_->Error(transactionID, "", "Reconnect client: %q",
                runtime::Errorf("host with UUID %s is not in the host list", uuid));
    return;
  }
  // Taken only after the fetch, whose retries and pauses would otherwise block passes and updates.
  std::lock_guard rebuild(rebuildMu_);
  if (std::optional<managedHost> old = takeHost(found->UUID)) {
    std::vector<managedHost> one;
    one.push_back(std::move(*old));
    stopHosts(std::move(one));
  }
  if (runtime::Error err = populateHost(ctx_, *found, c_.agentClient, transactionID)) {
    log_->Error(transactionID, "", "Reconnect client: %q", err);
  }
}

}  // namespace vmwp::hosts
