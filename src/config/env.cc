#include "config/env.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "runtime/duration.h"
#include "runtime/strconv.h"
#include "runtime/strings.h"

namespace vmwp::config {
namespace {

// Keeps only names and the first error; the record's members come in by reference and are written
// during the call itself, so no reference to the record is held.
class EnvApplier {
 public:
  explicit EnvApplier(std::string_view prefix) : prefix_(prefix) {}

  // The enclosing block's field name for the fields that follow; empty for
  // top-level fields.
  void Block(std::string_view name) { block_ = name; }

  // The assignment cannot fail. A variable that is set but empty replaces the default with an
  // empty string; only an unset one leaves the field alone.
  void Text(std::string_view field, std::string& out, std::string_view explicitName = {}) {
    Apply(field, explicitName, "string", [&](const std::string& v) -> runtime::Error {
      out = v;
      return {};
    });
  }

  // The text is stored unparsed, so a malformed duration passes here without an error and shows
  // only when a reader converts the field.
  void Duration(std::string_view field, DurationString& out, std::string_view explicitName = {}) {
    Apply(field, explicitName, "DurationString", [&](const std::string& v) -> runtime::Error {
      out = DurationString(v);
      return {};
    });
  }

  void Int(std::string_view field, int64_t& out) { Parsed(field, "int64", runtime::ParseInt, out); }
  void Uint(std::string_view field, uint64_t& out) {
    Parsed(field, "uint64", runtime::ParseUint, out);
  }
  void Bool(std::string_view field, bool& out) { Parsed(field, "bool", runtime::ParseBool, out); }

  // Duration text stored as a count of nanoseconds.
  void Nanoseconds(std::string_view field, int64_t& out) {
    Apply(field, {}, "Duration", [&](const std::string& v) -> runtime::Error {
      // Unlike Duration, this parses at once, so bad text is an error here; "90s" is stored as
      // 90000000000.
      runtime::Result<std::chrono::nanoseconds> d = runtime::ParseDuration(v);
      if (!d.ok()) return d.error();
      out = d->count();
      return {};
    });
  }

  // "key:value,key2:value2" replaces the whole map; a blank text empties it.
  void Intervals(std::string_view field, std::map<std::string, DurationString>& out) {
    Apply(field, {}, "map", [&](const std::string& v) -> runtime::Error {
      // Items are collected in a local map and moved to the field only at the end, so a bad item
      // leaves the old map whole.
      std::map<std::string, DurationString> m;
      if (!runtime::TrimSpace(v).empty()) {
        std::string_view rest = v;
        for (;;) {
          size_t comma = rest.find(',');
          std::string_view item = rest.substr(0, comma);
          size_t colon = item.find(':');
          // Exactly one colon is required: "services:5m" passes, while "services", "a:b:c" and the
          // empty item after a trailing comma stop with an error.
          if (colon == std::string_view::npos ||
              item.find(':', colon + 1) != std::string_view::npos) {
            return runtime::Error::New("invalid map item: \"" + std::string(item) + "\"");
          }
          // Key and interval are taken untrimmed, a repeated key keeps its last interval, and the
          // interval text is not checked here.
          m[std::string(item.substr(0, colon))] =
              DurationString(std::string(item.substr(colon + 1)));
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
      }
      out = std::move(m);
      return {};
    });
  }

  const runtime::Error& error() const { return error_; }

 private:
  // A field whose text a Go-compatible reader converts.
  template <class T>
  void Parsed(std::string_view field, std::string_view type,
              runtime::Result<T> (*parse)(std::string_view), T& out) {
    Apply(field, {}, type, [&](const std::string& v) -> runtime::Error {
      runtime::Result<T> r = parse(v);
      // The member is written only after a successful parse, so a failed conversion leaves the
      // earlier value in place.
      if (!r.ok()) return r.error();
      out = *r;
      return {};
    });
  }

  template <class F>
  void Apply(std::string_view field, std::string_view explicitName, std::string_view type,
             F&& set) {
    if (error_) return;
    std::string base(prefix_);
    if (!block_.empty()) base += "_" + runtime::ToUpper(block_);
    // An explicit name takes the place of the field name in the derived key: with prefix VMWP and
    // block PluginPath, Hosts is sought as VMWP_PLUGINPATH_VMWP_HOSTS_PATH and then as
    // VMWP_HOSTS_PATH, but not as VMWP_PLUGINPATH_HOSTS.
    std::string key = base + "_" + runtime::ToUpper(explicitName.empty() ? field : explicitName);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr && !explicitName.empty()) {
      // The key is overwritten so that an error message names the variable the value really came
      // from.
      key = runtime::ToUpper(explicitName);
      value = std::getenv(key.c_str());
    }
    if (value == nullptr) return;
    std::string v(value);
    if (runtime::Error err = set(v)) {
      // For example, abc in VMWP_LOGMAXFILESIZE gives "assigning VMWP_LOGMAXFILESIZE to
      // LogMaxFileSize: converting 'abc' to type int64".
      std::string name = block_.empty() ? std::string(field) : block_ + "." + std::string(field);
      error_ = runtime::Wrap(err, "assigning " + key + " to " + name + ": converting '" + v +
                                      "' to type " + std::string(type));
    }
  }

  std::string prefix_;
  std::string block_;
  runtime::Error error_;
};

}  // namespace

runtime::Error ApplyEnv(std::string_view prefix, Config& c) {
  EnvApplier e(prefix);
  e.Intervals("BroadcastInterval", c.BroadcastInterval);

  PluginPath& p = c.PluginPath;
  e.Block("PluginPath");
  e.Text("Hosts", p.Hosts, "VMWP_HOSTS_PATH");
  e.Text("Shutdown", p.Shutdown, "VMWP_SHUTDOWN_PATH");
  e.Text("Performance", p.Performance, "VMWP_PERFORMANCE_PATH");
  e.Text("HostServices", p.HostServices, "VMWP_SERVICES_PATH");
  e.Text("Events", p.Events, "VMWP_EVENTS_PATH");
  e.Text("Datastores", p.Datastores, "VMWP_DATASTORES_PATH");
  e.Text("Sensors", p.Sensors, "VMWP_SENSORS_PATH");
  e.Text("ReloadConfig", p.ReloadConfig, "VMWP_CONFIG_RELOAD_PATH");
  e.Text("ValidateConnection", p.ValidateConnection);
  e.Text("Asset", p.Asset);
  e.Text("Systemstate", p.Systemstate);
  e.Text("HostsInventory", p.HostsInventory);
  e.Text("Relations", p.Relations);
  e.Text("HostsPerformance", p.HostsPerformance);
  e.Text("Action", p.Action);
  e.Text("HostsUpdate", p.HostsUpdate);
  e.Text("GenericPerf", p.GenericPerf);
  e.Text("VmPerformance", p.VmPerformance);
  e.Text("Status", p.Status);

  AgentPath& a = c.AgentPath;
  e.Block("AgentPath");
  e.Text("Data", a.Data, "VMWP_AGENT_DATA_PATH");
  e.Text("Registration", a.Registration);
  e.Text("Heartbeat", a.Heartbeat);
  e.Text("WebFunction", a.WebFunction);

  BrokerPath& b = c.BrokerPath;
  e.Block("BrokerPath");
  e.Text("Heartbeat", b.Heartbeat);
  e.Text("Vmware", b.Vmware);
  e.Text("Datastore", b.Datastore);
  e.Text("Service", b.Service);
  e.Text("Event", b.Event);
  e.Text("Performance", b.Performance);
  e.Text("Sensor", b.Sensor);
  e.Text("Asset", b.Asset);
  e.Text("Systemstate", b.Systemstate);
  e.Text("HostsInventory", b.HostsInventory);
  e.Text("Relations", b.Relations);
  e.Text("HostsPerformance", b.HostsPerformance);
  e.Text("Action", b.Action);
  e.Text("GenericPerfBroker", b.GenericPerfBroker);
  e.Text("VmPerformance", b.VmPerformance);

  e.Block("");
  e.Uint("ConnectRetryCount", c.ConnectRetryCount);
  e.Duration("ExecutionTimeout", c.ExecutionTimeout);
  e.Duration("RequestTimeout", c.RequestTimeout);
  // LogLevel is deliberately not read from the environment.
  e.Text("LogFile", c.LogFile);
  e.Int("LogMaxFileSize", c.LogMaxFileSize);
  e.Int("LogKeepOldFiles", c.LogKeepOldFiles);

  Watchdog& w = c.Watchdog;
  e.Block("Watchdog");
  e.Duration("MaxAttemptInterval", w.MaxAttemptInterval, "VMWP_WATCHDOG_MAX_INTERVAL");
  e.Duration("PingInterval", w.PingInterval, "VMWP_WATCHDOG_PING_TIMEOUT");
  e.Duration("VCInterval", w.VCInterval, "VMWP_WATCHDOG_ON_ERROR_INTERVAL");

  e.Block("");
  e.Text("DbName", c.DbName);
  e.Bool("EnableSecDescOnNamedPipe", c.EnableSecDescOnNamedPipe);
  e.Bool("EnableRealTimeEvent", c.EnableRealTimeEvent);

  BrokerName& s = c.SnapshotInterval;
  e.Block("SnapshotInterval");
  e.Nanoseconds("HostInfo", s.HostInfo);
  e.Nanoseconds("Datastore", s.Datastore);
  e.Nanoseconds("Service", s.Service);
  e.Nanoseconds("Event", s.Event);
  e.Nanoseconds("Sensor", s.Sensor);
  e.Nanoseconds("HostsInventory", s.HostsInventory);

  e.Block("");
  e.Duration("ReconnectMaxInterval", c.ReconnectMaxInterval);
  e.Text("WebFunctionName", c.WebFunctionName);
  e.Text("ProviderName", c.ProviderName);
  e.Int("WebFunctionCallAttempt", c.WebFunctionCallAttempt);
  e.Bool("InsecureSkipVerify", c.InsecureSkipVerify);
  e.Text("TLSCAFile", c.TLSCAFile);
  return e.error();
}

}  // namespace vmwp::config
