#include "hosts/endpoint_run.h"

#include <set>
#include <string>
#include <utility>

#include "logger/registry.h"
#include "runtime/sprintf.h"
#include "util/host_match.h"
#include "util/resolve_host.h"

namespace vmwp::hosts {

namespace {

class metricsSessions final : public vmware::SessionSource {
 public:
  explicit metricsSessions(std::shared_ptr<vmware::Metrics> vm) : vm_(std::move(vm)) {}
  runtime::Result<std::shared_ptr<vim::Session>> Login(const runtime::Context& ctx,
                                                       const model::Host& as) const override {
    return vm_->NewClient(ctx, as);
  }
  runtime::Result<bool> Active(const runtime::Context&, const vim::Session&) const override {
    return true;
  }
  runtime::Error Logout(const runtime::Context&, const vim::Session&) const override { return {}; }

 private:
  const std::shared_ptr<vmware::Metrics> vm_;
};

std::string EndpointKey(const model::Host& h) {
  return vmware::EndpointId::Of(h).Key();
}

// The endpoint of `h`, apart for each slot but the first.
std::string SlotKey(const model::Host& h, std::size_t slot) {
  std::string key = EndpointKey(h);
  if (slot != 0) key += '\0' + std::to_string(slot);
  return key;
}

// The endpoint's answer for `h`: the session, or the failure named after
// `h` (the endpoint's own cause inside).
runtime::Result<std::shared_ptr<vim::Session>> For(
    const model::Host& h, const runtime::Result<std::shared_ptr<vim::Session>>& got) {
  if (got.ok()) return got;
  return runtime::Errorf(
      "failed to create vmware client for host with IP : %s vcenterIP %v, "
      "error is %w",
      h.Address, h.VCenterIP, got.error());
}

// A host of the run's list, which may name one address under two
// identities.
std::string HostKey(const model::Host& h) {
  return h.UUID + '\n' + h.Address;
}

}  // namespace

std::shared_ptr<const vmware::SessionSource> SessionsOf(std::shared_ptr<vmware::Metrics> vm) {
  return std::make_shared<const metricsSessions>(std::move(vm));
}

EndpointRun::EndpointRun(std::shared_ptr<vmware::Metrics> vm,
                         std::shared_ptr<vmware::Endpoints> endpoints,
                         std::shared_ptr<const std::vector<model::Host>> hosts)
    : vm_(vm),
      endpoints_(endpoints ? std::move(endpoints)
                           : std::make_shared<vmware::Endpoints>(SessionsOf(vm), logger::Get())),
      hosts_(std::move(hosts)) {}

std::shared_ptr<EndpointRun::Endpoint> EndpointRun::endpoint(const model::Host& h,
                                                             std::size_t slot) {
  std::lock_guard lock(mu_);
  std::shared_ptr<Endpoint>& e = slots_[SlotKey(h, slot)];
  if (!e) {
    e = std::make_shared<Endpoint>();
    e->owner = endpoints_->Of(h);
  }
  return e;
}

std::shared_ptr<vmware::Endpoint> EndpointRun::EndpointOf(const model::Host& h) {
  return endpoint(h, vmware::kSharedSlot)->owner;
}

runtime::Result<std::shared_ptr<vim::Session>> EndpointRun::Session(const runtime::Context& ctx,
                                                                    const model::Host& h,
                                                                    std::size_t slot) {
  std::shared_ptr<Endpoint> e = endpoint(h, slot);
  std::lock_guard lock(e->mu);
  if (!e->session) {
    runtime::Result<std::shared_ptr<vim::Session>> got = e->owner->Session(ctx, h, slot);
    // A run that ends is not the endpoint's failure: the next asker tries.
    if (!got.ok() && ctx.Done()) return For(h, got);
    e->session = std::move(got);
  }
  if (e->session->ok()) e->given[HostKey(h)] = e->session->value();
  return For(h, *e->session);
}

void EndpointRun::Lost(const model::Host& h, std::size_t slot) {
  std::shared_ptr<Endpoint> e = endpoint(h, slot);
  std::lock_guard lock(e->mu);
  auto given = e->given.find(HostKey(h));
  if (given == e->given.end()) return;
  std::shared_ptr<vim::Session> lost = given->second.lock();
  e->given.erase(given);
  if (!lost) return;
  e->owner->Lost(*lost);
  // A session another host already replaced stays.
  if (e->session && e->session->ok() && e->session->value() == lost) {
    e->session.reset();
    if (slot == vmware::kSharedSlot) e->index.reset();
  }
}

std::shared_ptr<const EndpointRun::Match> EndpointRun::Addresses(const model::Host& h) {
  std::shared_ptr<Name> n;
  {
    std::lock_guard lock(mu_);
    std::shared_ptr<Name>& slot = names_[h.Address];
    if (!slot) slot = std::make_shared<Name>();
    n = slot;
  }
  std::lock_guard lock(n->mu);
  if (!n->match) {
    runtime::Error lookup;
    util::AddressMatch match = util::MatchAddress(h.Address, util::kResolveLimit, &lookup);
    n->match = std::make_shared<const Match>(Match{std::move(match), std::move(lookup)});
  }
  return n->match;
}

bool EndpointRun::resolved(const model::Host& h) {
  if (util::IsIPLiteral(util::HostPart(h.Address))) return true;
  std::lock_guard lock(mu_);
  auto it = names_.find(h.Address);
  if (it == names_.end()) return false;
  // A name being resolved holds its lock.
  std::unique_lock name(it->second->mu, std::try_to_lock);
  return name.owns_lock() && it->second->match != nullptr;
}

runtime::Result<std::shared_ptr<const vmware::HostIndex>> EndpointRun::index(
    const runtime::Context& ctx, Endpoint& e, const vim::Session& session) {
  // One index per endpoint, whichever session reads it, read since the
  // run began.
  std::lock_guard lock(e.mu);
  if (!e.index) {
    e.index =
        e.owner->Index(ctx, session, began_, [&] { return vm_->IndexHostSystems(ctx, session); });
  }
  return *e.index;
}

runtime::Result<std::vector<vim::types::HostSystem>> EndpointRun::HostSystems(
    const runtime::Context& ctx, const model::Host& h, const vim::Session& session,
    const std::vector<std::string>& paths) {
  std::shared_ptr<Endpoint> e = endpoint(h, 0);
  runtime::Result<std::shared_ptr<const vmware::HostIndex>> read = index(ctx, *e, session);
  if (!read.ok()) return read.error();
  const std::shared_ptr<const vmware::HostIndex> idx = std::move(read).value();
  if (!hosts_ || !idx->vcenter || !vmware::PicksFromIndex(paths)) {
    return vm_->PickedHostSystems(ctx, session, *idx, h,
                                  vmware::PickFromIndex(*idx, Addresses(h)->match), paths);
  }
  std::shared_ptr<Batch> batch;
  {
    std::lock_guard lock(e->mu);
    std::shared_ptr<Batch>& b = e->batches[paths];
    if (!b) b = std::make_shared<Batch>();
    batch = b;
  }
  // The host's own name is resolved before the group's lock is taken, so
  // that the other hosts of the endpoint never wait for its lookup.
  return batched(ctx, h, *Addresses(h), session, *idx, *batch, paths);
}

runtime::Result<std::vector<vim::types::HostSystem>> EndpointRun::batched(
    const runtime::Context& ctx, const model::Host& h, const Match& own,
    const vim::Session& session, const vmware::HostIndex& index, Batch& batch,
    const std::vector<std::string>& paths) {
  std::lock_guard lock(batch.mu);
  // The systems a waiting host picked, in its order; the last taker of
  // a system gets it without a copy.
  const auto take = [&batch](const std::string& key) {
    std::vector<vim::types::HostSystem> out;
    auto waiting = batch.waiting.find(key);
    for (const vim::ManagedObjectReference& ref : waiting->second) {
      auto r = batch.read.find(ref.value);
      if (r == batch.read.end()) continue;  // gone from the server
      if (--r->second.takers == 0) {
        out.push_back(std::move(r->second.system));
        batch.read.erase(r);
      } else {
        out.push_back(r->second.system);
      }
    }
    batch.waiting.erase(waiting);
    batch.served.insert(key);
    return out;
  };
  const std::string key = HostKey(h);
  if (batch.waiting.count(key) != 0) return take(key);

  // This host and the next hosts of its endpoint that have not had theirs
  // yet.
  // A name not resolved yet is left to its own host, so that no host
  // waits for another's name lookup.
  std::vector<std::pair<std::string, std::vector<vim::ManagedObjectReference>>> group;
  group.emplace_back(key, vmware::PickFromIndex(index, own.match));
  const std::string endpointKey = EndpointKey(h);
  // After this host in the list, then from its start: hosts taken up at
  // once may ask in any order.
  const std::size_t n = hosts_->size();
  std::size_t from = 0;
  while (from < n && HostKey((*hosts_)[from]) != key) ++from;
  for (std::size_t step = 1; step <= n && group.size() < kHostsPerRead; ++step) {
    const model::Host& next = (*hosts_)[(from + step) % n];
    std::string nextKey = HostKey(next);
    if (EndpointKey(next) != endpointKey || batch.served.count(nextKey) != 0 ||
        batch.waiting.count(nextKey) != 0 || !resolved(next)) {
      continue;
    }
    bool listed = false;
    for (const auto& [k, picks] : group) listed = listed || k == nextKey;
    if (listed) continue;
    group.emplace_back(std::move(nextKey), vmware::PickFromIndex(index, Addresses(next)->match));
  }
  if (group.size() == 1) {
    batch.served.insert(key);
    return vm_->PickedHostSystems(ctx, session, index, h, group.front().second, paths);
  }
  std::set<std::string> listed;
  for (const auto& [k, picks] : group) {
    for (const vim::ManagedObjectReference& ref : picks) listed.insert(ref.value);
  }
  // In the index's order, as each host's own read would be.
  std::vector<vim::ManagedObjectReference> ordered;
  for (const vmware::HostIndex::Entry& entry : index.systems) {
    if (listed.count(entry.self.value) != 0) ordered.push_back(entry.self);
  }
  runtime::Result<std::vector<vim::types::HostSystem>> got =
      vm_->PickedHostSystems(ctx, session, index, h, ordered, paths);
  if (!got.ok()) {
    // Perhaps because of another host's system: this host reads its own,
    // and each of the others will when it comes.
    batch.served.insert(key);
    return vm_->PickedHostSystems(ctx, session, index, h, group.front().second, paths);
  }
  std::vector<vim::types::HostSystem> systems = std::move(got).value();
  for (vim::types::HostSystem& system : systems) {
    std::string id = system.self.value;
    batch.read[std::move(id)].system = std::move(system);
  }
  for (auto& [k, picks] : group) {
    for (const vim::ManagedObjectReference& ref : picks) {
      auto r = batch.read.find(ref.value);
      if (r != batch.read.end()) ++r->second.takers;
    }
    batch.waiting[k] = std::move(picks);
  }
  return take(key);
}

}  // namespace vmwp::hosts
