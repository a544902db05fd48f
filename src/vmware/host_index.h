// Host selection through a vCenter, read once per endpoint instead of once
// per configured host.
//
// A vCenter's session sees every host it manages; a configured host is the
// host system whose management addresses hold its address (or the only one
// there is). The index keeps what that choice needs of every host system, so
// the hosts of one endpoint in one run share a single read of the network
// configuration, and each then reads its own host systems alone.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "util/host_match.h"
#include "vim/moref.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware {

struct HostIndex {
  struct Entry {
    vim::ManagedObjectReference self;
    // Absent when the host system has no network configuration to tell.
    std::optional<std::vector<std::string>> addresses;
  };
  // False for a direct host (and before the index is read): every host
  // system the session sees is then the configured host's.
  bool vcenter = false;
  std::vector<Entry> systems;  // in the server's view order
};

// The entry of one host system read with "config.network".
HostIndex::Entry IndexEntry(const vim::types::HostSystem& hs);

// The host systems of `index` that are the configured host `match`
// describes: the only one without comparing, else those whose addresses
// `match` holds (util/host_match.h), in the index's order. The collections
// choose among the host systems read with the same match, so a host picked
// here is one they keep.
std::vector<vim::ManagedObjectReference> PickFromIndex(const HostIndex& index,
                                                       const util::AddressMatch& match);

// Whether host systems read with `paths` can be picked from the index: the
// callers choose among them by their configuration, so they read "config".
// Without it, they keep every host system.
bool PicksFromIndex(const std::vector<std::string>& paths);

// The index of a session's host systems as read a moment ago. The host
// mappings of many managed hosts are built one after another, each by its
// own client but on the vCenter's one shared session: they read the index
// once in `fresh` instead of once per host. Askers at the same time wait
// for one read. Thread-safe.
class RecentHostIndexes {
 public:
  using Reader = std::function<runtime::Result<HostIndex>()>;
  explicit RecentHostIndexes(std::chrono::nanoseconds fresh);

  runtime::Result<std::shared_ptr<const HostIndex>> Get(
      const std::shared_ptr<vim::Session>& session, const Reader& read);

 private:
  struct Entry {
    std::mutex mu;  // held by the one asker that reads
    std::weak_ptr<vim::Session> session;
    std::chrono::steady_clock::time_point read;
    std::shared_ptr<const HostIndex> index;
  };
  const std::chrono::nanoseconds fresh_;
  std::mutex mu_;
  std::map<const vim::Session*, std::shared_ptr<Entry>> entries_;
};

// The process's, fresh for five seconds.
RecentHostIndexes& SharedRecentHostIndexes();

}  // namespace vmwp::vmware
