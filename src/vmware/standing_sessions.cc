#include "vmware/standing_sessions.h"

#include <utility>

namespace vmwp::vmware {

namespace {

// The bound of the check of a reused session.
constexpr std::chrono::seconds kCheckTimeout{10};

}  // namespace

std::string EndpointKey(const model::Host& host) {
  // NUL occurs in no address, user name or password, so the parts cannot
  // run into each other.
  std::string key = host.VCenterIP.empty() ? host.Address : host.VCenterIP;
  key += '\0';
  key += host.Username;
  key += '\0';
  key += host.Password;
  return key;
}

StandingSessions::StandingSessions(Checker check, std::chrono::nanoseconds reuseUnchecked)
    : check_(std::move(check)), reuseUnchecked_(reuseUnchecked) {}

runtime::Result<std::shared_ptr<vim::Session>> StandingSessions::Acquire(const std::string& key,
                                                                         const Opener& open) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mu_);
    std::shared_ptr<Entry>& e = entries_[key];
    if (!e) e = std::make_shared<Entry>();
    entry = e;
  }
  std::lock_guard lock(entry->mu);
  const auto now = std::chrono::steady_clock::now();
  if (std::shared_ptr<vim::Session> live = entry->session) {
    if (now - entry->checked < reuseUnchecked_) return live;
    if (check_(*live)) {
      entry->checked = now;
      return live;
    }
  }
  runtime::Result<std::shared_ptr<vim::Session>> opened = open();
  if (!opened.ok()) return opened;
  entry->session = *opened;
  entry->checked = std::chrono::steady_clock::now();
  return opened;
}

void StandingSessions::Expired(const vim::Session* session) {
  std::lock_guard lock(mu_);
  for (auto& [key, entry] : entries_) {
    // An entry whose session is being opened or checked is busy with a
    // session of its own; the expired one can only be a finished one.
    std::unique_lock busy(entry->mu, std::try_to_lock);
    if (!busy) continue;
    if (entry->session.get() == session) entry->session.reset();
  }
}

namespace {

bool IsActive(const vim::Session& s) {
  auto [ctx, cancel] = runtime::WithTimeout(runtime::Context::Background(), kCheckTimeout);
  runtime::Result<bool> active = vim::SessionIsActive(ctx, s);
  cancel();
  return active.ok() && *active;
}

}  // namespace

StandingSessions& SharedStandingSessions() {
  static StandingSessions* sessions = new StandingSessions(IsActive);
  return *sessions;
}

}  // namespace vmwp::vmware
