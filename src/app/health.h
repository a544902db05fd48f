// The status route's verdict: one word an operator or a probe can act on,
// and the reasons behind it.
//
//   "ok"        every host checked so far is poweredOn, its heartbeat and
//               registration were taken, and every running kind's last run
//               collected and delivered all it had
//   "degraded"  something of that is not so; each reason names the host or
//               kind and what is wrong
//   "failing"   the plugin delivers nothing of use: hosts are configured and
//               checked but none is poweredOn, or the last runs had records
//               and the agent core took none of them
//
// A host not checked yet and a kind without a finished run give no reason:
// a plugin that has just started is not degraded for it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "broadcast/last_runs.h"
#include "hosts/current_hosts.h"
#include "hosts/host_board.h"

namespace vmwp::app {

inline constexpr const char* kHealthOk = "ok";
inline constexpr const char* kHealthDegraded = "degraded";
inline constexpr const char* kHealthFailing = "failing";

struct Health {
  std::string state;
  // Hosts in the list's order, then kinds by key; the reason for "failing"
  // comes first.
  std::vector<std::string> reasons;
};

Health Verdict(const hosts::HostList& configured,
               const std::map<std::string, hosts::HostReport>& reports,
               const std::map<std::string, broadcast::KindState>& kinds);

}  // namespace vmwp::app
