// The system-state collection of the platform's data model: when a machine
// last started and who is logged on. Members mirror the JSON keys in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vmwp::resourceModel::systemState {

struct StartupStatus {
  std::optional<json::Time> LastBootUpTimeUTC;
  static const json::Record<StartupStatus>& JsonRecord();
};

struct LastLoggedOnUser {
  std::string Username;
  json::Time LogonTime;
  std::string Status;
  bool IsAdmin = false;
  static const json::Record<LastLoggedOnUser>& JsonRecord();
};

struct LoggedOnUser {
  std::string Username;
  std::string SessionID;
  std::string SessionName;
  std::string Status;
  std::string Client;
  bool IsAdmin = false;
  json::Time LogonTime;
  static const json::Record<LoggedOnUser>& JsonRecord();
};

struct Uptime {
  int64_t SystemUptime = 0;
  static const json::Record<Uptime>& JsonRecord();
};

struct SystemStateCollection {
  std::optional<json::Time> CreateTimeUTC;
  std::string CreatedBy;
  std::string Name, Type, EndpointID, PartnerID, ClientID, SiteID;
  std::optional<systemState::StartupStatus> StartupStatus;
  std::optional<systemState::LastLoggedOnUser> LastLoggedOnUser;
  std::vector<LoggedOnUser> LoggedOnUsers;
  std::optional<systemState::Uptime> Uptime;
  static const json::Record<SystemStateCollection>& JsonRecord();
};

}  // namespace vmwp::resourceModel::systemState
