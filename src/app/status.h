// The answer of the status route: what an operator asks first about a
// running plugin. Version and start time, an overall health with its
// reasons (app/health.h), every configured host with its last health
// check, heartbeat and registration, every data kind with its interval (or
// that it is off) and its last run's times and counts, and the process's
// resident size, threads and open descriptors.
//
//   {"version": "1.0.0.0", "startTime": "2026-12-16T13:10:00Z",
//    "health": "degraded", "reasons": ["host 10.0.0.21 is poweredOff: Get ...: ..."],
//    "hosts": [{"uuid": "...", "address": "10.0.0.21", "vcenter": "10.0.0.5",
//               "state": "poweredOff", "error": "Get ...: Operation timed out ...",
//               "lastCheck": ..., "consecutiveFailures": 3,
//               "lastHeartbeat": ..., "heartbeatStatus": 200,
//               "registration": "registered", "registrationStatus": 200,
//               ("not needed" until the agent core asks for a registration)
//               "lastRegistration": ...}, ...],
//    "kinds": {"services": {"enabled": true, "interval": "5m0s",
//                           "lastRun": {"start": ..., "end": ..., "durationMs": 812,
//                                       "hosts": 4, "sent": 3, "unchanged": 1,
//                                       "refused": 0, "failed": 0}}, ...},
//    ("busy" and "skipped" beside them count the hosts a run left still
//    collecting or skipped as busy, when there are any)
//    "endpoints": [{"address": "10.0.0.5", "vcenter": true, "user": "monitor",
//                   "state": "credentials refused",
//                   "error": "vCenter 10.0.0.5 refuses the credentials of monitor: ...",
//                   "since": ..., "retryAt": ..., "logins": 1, "failedLogins": 2}, ...],
//    ("retryAt" only while the credentials are refused)
//    "process": {"rssBytes": 18239488, "threads": 11, "descriptors": 14}}
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/process_stats.h"
#include "broadcast/last_runs.h"
#include "hosts/current_hosts.h"
#include "hosts/host_board.h"
#include "json/time.h"
#include "runtime/error.h"
#include "vmware/endpoint.h"

namespace vmwp::app {

// Every open endpoint with its health, as the status route tells it.
using EndpointStates = std::vector<std::pair<vmware::EndpointId, vmware::EndpointHealth>>;

// The answer from its parts: every configured host, in the list's order,
// with what the board knows of it (by UUID); every kind of the registry,
// those without a started loop as off; every open endpoint, in the given
// order, without its password.
runtime::Result<std::string> StatusJSON(const std::string& version, const json::Time& startTime,
                                        const hosts::HostList& configured,
                                        const std::map<std::string, hosts::HostReport>& reports,
                                        const std::map<std::string, broadcast::KindState>& kinds,
                                        const EndpointStates& endpoints,
                                        const ProcessStats& process);

// The answer for this process now.
runtime::Result<std::string> CurrentStatus();

}  // namespace vmwp::app
