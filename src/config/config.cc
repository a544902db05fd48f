#include "config/config.h"

namespace vmwp::json {

// The level reads its own raw token and never fails; an unknown value is INFO.
template <>
struct Codec<logger::LogLevel> {
  static constexpr const char* kName = "LogLevel";
  static void Write(Writer& w, const logger::LogLevel& v) {
    // An unset level goes out as null, and Read leaves its target alone on null, so unset survives
    // a round trip.
    if (v.IsSet()) {
      w.Raw(v.ToJSON());
    } else {
      w.Null();
    }
  }
  static runtime::Error Read(const Value& v, logger::LogLevel& out) {
    // On null `out` keeps what it held before, so a level already set there stays in force.
    if (!v.IsNull()) out = logger::LogLevelFromJSON(v.Dump());
    return {};
  }
  // The same test that makes Write choose null, so "empty" and "written as null" agree.
  static bool IsEmpty(const logger::LogLevel& v) { return !v.IsSet(); }
};

}  // namespace vmwp::json

namespace vmwp::config {

using json::Field;

const json::Record<PluginPath>& PluginPath::JsonRecord() {
  using P = PluginPath;
  static const json::Record<P> r(
      Field("hosts", &P::Hosts), Field("shutdown", &P::Shutdown),
      Field("performance", &P::Performance), Field("host_services", &P::HostServices),
      Field("events", &P::Events), Field("datastores", &P::Datastores),
      Field("sensors", &P::Sensors), Field("reloadConfig", &P::ReloadConfig),
      Field("validateConnection", &P::ValidateConnection), Field("asset", &P::Asset),
      Field("systemstate", &P::Systemstate), Field("hostsInventory", &P::HostsInventory),
      Field("relations", &P::Relations), Field("hostsPerformance", &P::HostsPerformance),
      Field("action", &P::Action), Field("hostsUpdate", &P::HostsUpdate),
      Field("performanceCounter", &P::GenericPerf), Field("vmPerformance", &P::VmPerformance),
      Field("status", &P::Status));
  return r;
}

const json::Record<AgentPath>& AgentPath::JsonRecord() {
  using A = AgentPath;
  static const json::Record<A> r(Field("data", &A::Data), Field("registration", &A::Registration),
                                 Field("heartbeat", &A::Heartbeat),
                                 Field("webFunction", &A::WebFunction));
  return r;
}

const json::Record<BrokerPath>& BrokerPath::JsonRecord() {
  using B = BrokerPath;
  static const json::Record<B> r(
      Field("heartbeat", &B::Heartbeat), Field("vmware", &B::Vmware),
      Field("datastore", &B::Datastore), Field("service", &B::Service), Field("event", &B::Event),
      Field("performance", &B::Performance), Field("sensor", &B::Sensor), Field("asset", &B::Asset),
      Field("systemstate", &B::Systemstate), Field("hostsInventory", &B::HostsInventory),
      Field("relations", &B::Relations), Field("hostsPerformance", &B::HostsPerformance),
      Field("action", &B::Action), Field("performanceCounterBrokerPath", &B::GenericPerfBroker),
      Field("vmPerformance", &B::VmPerformance));
  return r;
}

const json::Record<Watchdog>& Watchdog::JsonRecord() {
  using W = Watchdog;
  static const json::Record<W> r(Field("maxAttemptInterval", &W::MaxAttemptInterval),
                                 Field("pingInterval", &W::PingInterval),
                                 Field("vcInterval", &W::VCInterval));
  return r;
}

const json::Record<BrokerName>& BrokerName::JsonRecord() {
  using B = BrokerName;
  // The snapshot check in the checksum handler reads HostInfo, Service and Datastore of such a
  // record as seconds. Their keys are "hostsInfo", "services" and "datastore", so a plural key can
  // stand for a singular member.
  static const json::Record<B> r(Field("hostsInfo", &B::HostInfo),
                                 Field("datastore", &B::Datastore), Field("services", &B::Service),
                                 Field("events", &B::Event), Field("sensors", &B::Sensor),
                                 Field("hostsInventory", &B::HostsInventory));
  return r;
}

const json::Record<Config>& Config::JsonRecord() {
  using C = Config;
  // Several keys say something other than their member: "scriptTimeout" fills ExecutionTimeout,
  // "logFilePath" fills LogFile and "oldLogFileToKeep" fills LogKeepOldFiles.
  // "snapshotIntervalInSecond" carries its unit, which the expiry check relies on when it adds the
  // interval to a time in seconds. ChangedSettings compares records through this table, so a
  // setting without a Field here would not be reported after a reload.
  static const json::Record<C> r(
      Field("broadcastInterval", &C::BroadcastInterval), Field("pluginPath", &C::PluginPath),
      Field("agentPath", &C::AgentPath), Field("brokerPath", &C::BrokerPath),
      Field("connectRetryCount", &C::ConnectRetryCount),
      Field("scriptTimeout", &C::ExecutionTimeout), Field("requestTimeout", &C::RequestTimeout),
      Field("logLevel", &C::LogLevel), Field("logFilePath", &C::LogFile),
      Field("maxLogFileSizeInMB", &C::LogMaxFileSize),
      Field("oldLogFileToKeep", &C::LogKeepOldFiles), Field("watchdog", &C::Watchdog),
      Field("dbname", &C::DbName), Field("enableSecDescOnNamedPipe", &C::EnableSecDescOnNamedPipe),
      Field("enableRealTimeEvent", &C::EnableRealTimeEvent),
      Field("snapshotIntervalInSecond", &C::SnapshotInterval),
      Field("reconnectMaxInterval", &C::ReconnectMaxInterval),
      Field("webFunctionName", &C::WebFunctionName), Field("providerName", &C::ProviderName),
      Field("webFunctionCallAttempt", &C::WebFunctionCallAttempt),
      Field("insecureSkipVerify", &C::InsecureSkipVerify), Field("tlsCAFile", &C::TLSCAFile));
  return r;
}

}  // namespace vmwp::config
