#include "hosts/host_board.h"

#include "resourceModel/vmware/types.h"

namespace vmwp::hosts {

HostBoard& HostBoard::Process() {
  static HostBoard* board = new HostBoard();  // outlives every heartbeat
  return *board;
}

// Runs with `mu_` held by the caller; locking it again here would deadlock.
void HostBoard::failed(HostReport& r, const std::string& state, const std::string& error) {
  r.state = state;
  r.error = error;
  r.lastCheck = json::Time::Now();
  ++r.consecutiveFailures;
}

void HostBoard::Checked(const std::string& uuid, const std::string& state,
                        const std::string& error) {
  std::lock_guard lock(mu_);
  HostReport& r = hosts_[uuid];
  if (!error.empty()) {
    // The status record of a failed check says poweredOff; the board says
    // what the agent core is told, and the error says why.
    failed(r, state.empty() ? resourceModel::vmware::kPoweredOff : state, error);
    return;
  }
  r.state = state;
  r.error.clear();
  r.lastCheck = json::Time::Now();
  r.consecutiveFailures = 0;
}

void HostBoard::NotOpened(const std::string& uuid, const std::string& error) {
  std::lock_guard lock(mu_);
  // Reported to the agent core as a failed check would be: poweredOff.
  failed(hosts_[uuid], resourceModel::vmware::kPoweredOff, error);
}

void HostBoard::HeartbeatSent(const std::string& uuid, int status) {
  std::lock_guard lock(mu_);
  HostReport& r = hosts_[uuid];
  r.lastHeartbeat = json::Time::Now();
  r.heartbeatStatus = status;
}

void HostBoard::Registered(const std::string& uuid, int status, const std::string& error) {
  std::lock_guard lock(mu_);
  HostReport& r = hosts_[uuid];
  // The error is tested first: 200 with an error gives "failed", 0 without one "refused".
  r.registration = !error.empty() ? "failed" : status == 200 ? "registered" : "refused";
  r.registrationStatus = status;
  r.registrationError = error;
  r.lastRegistration = json::Time::Now();
}

std::map<std::string, HostReport> HostBoard::Snapshot() const {
  std::lock_guard lock(mu_);
  return hosts_;
}

}  // namespace vmwp::hosts
