#include "hosts/endpoint_run.h"

#include <string>
#include <utility>

#include "util/resolve_host.h"
#include "vmware/standing_sessions.h"

namespace vmwp::hosts {

namespace {

// A run's own sessions are never checked: they are used only while it lasts.
std::shared_ptr<vmware::StandingSessions> OwnSessions() {
  return std::make_shared<vmware::StandingSessions>([](const vim::Session&) { return true; });
}

// The endpoint of `h`, apart for each slot but the first.
std::string SlotKey(const model::Host& h, std::size_t slot) {
  std::string key = vmware::EndpointKey(h);
  if (slot != 0) key += '\0' + std::to_string(slot);
  return key;
}

}  // namespace

EndpointRun::EndpointRun(std::shared_ptr<vmware::Metrics> vm,
                         std::shared_ptr<vmware::StandingSessions> sessions)
    : vm_(std::move(vm)), sessions_(sessions ? std::move(sessions) : OwnSessions()) {}

std::shared_ptr<EndpointRun::Endpoint> EndpointRun::endpoint(const model::Host& h,
                                                             std::size_t slot) {
  std::lock_guard lock(mu_);
  std::shared_ptr<Endpoint>& e = endpoints_[SlotKey(h, slot)];
  if (!e) e = std::make_shared<Endpoint>();
  return e;
}

runtime::Result<std::shared_ptr<vim::Session>> EndpointRun::Session(const runtime::Context& ctx,
                                                                    const model::Host& h,
                                                                    std::size_t slot) {
  std::shared_ptr<Endpoint> e = endpoint(h, slot);
  std::lock_guard lock(e->mu);
  if (!e->session) {
    e->session = sessions_->Acquire(SlotKey(h, slot), [&] { return vm_->NewClient(ctx, h); });
  }
  return *e->session;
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

runtime::Result<std::vector<vim::types::HostSystem>> EndpointRun::HostSystems(
    const runtime::Context& ctx, const model::Host& h, const vim::Session& session,
    const std::vector<std::string>& paths) {
  // One index per endpoint, whichever session reads it.
  std::shared_ptr<Endpoint> e = endpoint(h, 0);
  std::shared_ptr<const vmware::HostIndex> index;
  {
    std::lock_guard lock(e->mu);
    if (!e->index) {
      runtime::Result<vmware::HostIndex> read = vm_->IndexHostSystems(ctx, session);
      if (read.ok()) {
        e->index = std::make_shared<const vmware::HostIndex>(std::move(read).value());
      } else {
        e->index = read.error();
      }
    }
    if (!e->index->ok()) return e->index->error();
    index = **e->index;
  }
  return vm_->PickedHostSystems(ctx, session, *index, h, Addresses(h)->match, paths);
}

}  // namespace vmwp::hosts
