// What the status route tells of each managed host: the result of its
// heartbeat's last health check and of its last heartbeat send. One board
// per process; the heartbeats and start-ups write it, the request server
// reads it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "json/time.h"

namespace vmwp::hosts {

struct HostReport {
  // The state of the host's last status record: "poweredOn", or
  // "poweredOff" when the health check failed or no session could be
  // opened to its endpoint (the error says which); empty before the first.
  std::string state;
  std::string error;  // why, when not "poweredOn"
  json::Time lastCheck;
  // Failed checks or openings since the last good one.
  int64_t consecutiveFailures = 0;
  json::Time lastHeartbeat;  // zero before the first send
  // The agent core's answer to that send; 0 when none came.
  int heartbeatStatus = 0;
  // The last registration: "registered" (the agent core answered 200),
  // "refused" (another answer) or "failed" (no record could be built or no
  // answer came); empty while none was needed (hosts of the first list are
  // known to the agent core; it asks by answering a heartbeat 401).
  std::string registration;
  int registrationStatus = 0;  // the agent core's answer; 0 when none came
  std::string registrationError;
  json::Time lastRegistration;
};

class HostBoard {
 public:
  // The board of the process.
  static HostBoard& Process();

  // A health check's verdict (`error` empty when the host answered).
  void Checked(const std::string& uuid, const std::string& state, const std::string& error);
  // A start or rebuild that could not open the host's session.
  void NotOpened(const std::string& uuid, const std::string& error);
  void HeartbeatSent(const std::string& uuid, int status);
  // A registration's outcome: the agent core's answer (0 when none came)
  // and `error` when it could not be built or sent.
  void Registered(const std::string& uuid, int status, const std::string& error);
  // By host UUID.
  std::map<std::string, HostReport> Snapshot() const;

 private:
  void failed(HostReport& r, const std::string& state, const std::string& error);

  mutable std::mutex mu_;
  std::map<std::string, HostReport> hosts_;
};

}  // namespace vmwp::hosts
