// The configuration record: one JSON file, overridden by environment
// variables (config/env.h), loaded once at start-up (config/load.h) and read
// through the process-wide holder (config/holder.h). Member names are the
// field names the environment variable names derive from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "config/duration_string.h"
#include "config/hosts_provider.h"
#include "json/record.h"
#include "logger/level.h"

namespace vmwp::config {

// Paths served by the plugin request server.
struct PluginPath {
  std::string Hosts = "/vmware/hosts";
  std::string Shutdown = "/vmware/shutdown";
  std::string Performance = "/vmware/metrics/performance";
  std::string HostServices = "/vmware/metrics/services";
  std::string Events = "/vmware/metrics/events";
  std::string Datastores = "/vmware/metrics/datastores";
  std::string Sensors = "/vmware/metrics/sensors";
  std::string ReloadConfig;
  std::string ValidateConnection;
  std::string Asset;
  std::string Systemstate;
  std::string HostsInventory;
  std::string Relations;
  std::string HostsPerformance;
  std::string Action;
  std::string HostsUpdate = "/vmware/hostsUpdate";
  std::string GenericPerf = "/vmware/generic_performance_counter";
  std::string VmPerformance = "/vmware/vmPerformance";
  // The plugin's own state: version, runs of each kind, process figures.
  std::string Status = "/vmware/status";

  static const json::Record<PluginPath>& JsonRecord();
};

// Agent-core paths the plugin sends to.
struct AgentPath {
  std::string Data = "/vmware/data";
  std::string Registration = "/vmware/registration";
  std::string Heartbeat = "/vmware/heartbeat";
  std::string WebFunction = "/vmware/webfunction";

  static const json::Record<AgentPath>& JsonRecord();
};

// Broker path per data kind, sent in a message header.
struct BrokerPath {
  std::string Heartbeat = "/heartbeat";
  std::string Vmware = "/vmware";
  std::string Datastore;
  std::string Service;
  std::string Event;
  std::string Performance;
  std::string Sensor;
  std::string Asset;
  std::string Systemstate;
  std::string HostsInventory;
  std::string Relations;
  std::string HostsPerformance;
  std::string Action;
  std::string GenericPerfBroker;
  std::string VmPerformance;

  static const json::Record<BrokerPath>& JsonRecord();
};

struct Watchdog {
  DurationString MaxAttemptInterval;
  DurationString PingInterval;
  DurationString VCInterval;

  static const json::Record<Watchdog>& JsonRecord();
};

// Snapshot intervals per data kind: seconds when read from the file,
// nanoseconds when set from the environment (as duration text).
struct BrokerName {
  int64_t HostInfo = 0;
  int64_t Datastore = 0;
  int64_t Service = 0;
  int64_t Event = 0;
  int64_t Sensor = 0;
  int64_t HostsInventory = 0;

  static const json::Record<BrokerName>& JsonRecord();
};

struct Config {
  // Data-kind key ("hostsInfo", "services", ...) to interval; a kind without
  // an entry is not broadcast.
  std::map<std::string, DurationString> BroadcastInterval;
  // Filled by the hosts service; never read from the file or environment.
  std::shared_ptr<HostsProvider> HostsInfo;
  config::PluginPath PluginPath;
  config::AgentPath AgentPath;
  config::BrokerPath BrokerPath;
  uint64_t ConnectRetryCount = 0;
  DurationString ExecutionTimeout;
  DurationString RequestTimeout;
  // Unset counts as INFO.
  logger::LogLevel LogLevel;
  std::string LogFile;
  int64_t LogMaxFileSize = 0;
  int64_t LogKeepOldFiles = 0;
  config::Watchdog Watchdog;
  std::string DbName;
  bool EnableSecDescOnNamedPipe = false;
  bool EnableRealTimeEvent = true;
  BrokerName SnapshotInterval;
  // 600 seconds when it does not parse.
  DurationString ReconnectMaxInterval;
  std::string WebFunctionName = "GetVmwareHosts";
  std::string ProviderName = "VmwareHostsDetails";
  int64_t WebFunctionCallAttempt = 2;
  // Trust of the vSphere endpoints' certificates: verified against the
  // system store and, in addition to it, the CAs of TLSCAFile when set;
  // InsecureSkipVerify turns checking off altogether.
  bool InsecureSkipVerify = false;
  std::string TLSCAFile;

  static const json::Record<Config>& JsonRecord();
};

}  // namespace vmwp::config
