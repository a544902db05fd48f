#include "hosts/current_hosts.h"

#include <mutex>

namespace vmwp::hosts {

namespace {

struct Holder {
  std::mutex mu;
  std::shared_ptr<const HostList> list = std::make_shared<const HostList>();
};

// Never destroyed: tasks may still read it while static destructors run.
Holder& TheHolder() {
  static Holder* holder = new Holder;
  return *holder;
}

}  // namespace

std::shared_ptr<const HostList> CurrentHosts() {
  Holder& h = TheHolder();
  std::lock_guard lock(h.mu);
  return h.list;
}

void SetCurrentHosts(HostList hosts) {
  auto next = std::make_shared<const HostList>(std::move(hosts));
  Holder& h = TheHolder();
  std::shared_ptr<const HostList> previous;
  {
    std::lock_guard lock(h.mu);
    previous.swap(h.list);
    h.list = std::move(next);
  }
  // `previous` is released outside the lock: the last reader may be here.
}

}  // namespace vmwp::hosts
