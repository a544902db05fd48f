#include "vmware/host_index.h"

#include <algorithm>

#include "util/host_values.h"

namespace vmwp::vmware {

HostIndex::Entry IndexEntry(const vim::types::HostSystem& hs) {
  HostIndex::Entry e;
  e.self = hs.self;
  e.addresses = util::AddressesOf(hs);
  return e;
}

std::vector<vim::ManagedObjectReference> PickFromIndex(const HostIndex& index,
                                                       const util::AddressMatch& match) {
  std::vector<vim::ManagedObjectReference> picked;
  for (std::size_t i :
       util::PickHostSystems(index.systems.size(), match, util::HostRule::kOnlyOrMatching,
                             [&](std::size_t i) -> const std::optional<std::vector<std::string>>& {
                               return index.systems[i].addresses;
                             })) {
    picked.push_back(index.systems[i].self);
  }
  return picked;
}

bool PicksFromIndex(const std::vector<std::string>& paths) {
  return std::find(paths.begin(), paths.end(), "config") != paths.end();
}

RecentHostIndexes::RecentHostIndexes(std::chrono::nanoseconds fresh) : fresh_(fresh) {}

runtime::Result<std::shared_ptr<const HostIndex>> RecentHostIndexes::Get(
    const std::shared_ptr<vim::Session>& session, const Reader& read) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mu_);
    // Entries of sessions that ended go; a new session at the same address
    // gets an entry of its own.
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second->session.expired()) {
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    // The expired entries must be gone before this lookup, since a new session can reuse the
    // address of an ended one and would otherwise inherit its index.
    std::shared_ptr<Entry>& e = entries_[session.get()];
    if (!e) {
      e = std::make_shared<Entry>();
      e->session = session;
    }
    // The copy keeps the entry alive after mu_ is released, so a slow read holds up only askers of
    // the same session.
    entry = e;
  }
  std::lock_guard lock(entry->mu);
  // The time is taken after the wait for the lock and before the read, so an index's age includes
  // the time its read took.
  const auto now = std::chrono::steady_clock::now();
  if (entry->index && now - entry->read < fresh_) return entry->index;
  runtime::Result<HostIndex> index = read();
  // A failed read stores nothing, so the next asker reads again.
  if (!index.ok()) return index.error();
  entry->index = std::make_shared<const HostIndex>(std::move(index).value());
  entry->read = now;
  return entry->index;
}

RecentHostIndexes& SharedRecentHostIndexes() {
  static RecentHostIndexes* indexes = new RecentHostIndexes(std::chrono::seconds(5));
  return *indexes;
}

}  // namespace vmwp::vmware
