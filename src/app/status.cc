#include "app/status.h"

#include <optional>
#include <vector>

#include "app/health.h"
#include "hosts/current_hosts.h"
#include "hosts/host_board.h"
#include "hosts/kinds.h"
#include "hosts/process_endpoints.h"
#include "json/record.h"
#include "runtime/duration.h"
#include "v17/app/metadata.h"

namespace vmwp::app {
namespace {

using json::Field;
using json::kOmitEmpty;

constexpr const char* kRegistrationNotNeeded = "not needed";

// Filled by position in StatusJSON, so the order of the members is part of the contract: swapping
// two counters of the same type would still compile and would report them under each other's key.
struct RunRecord {
  json::Time start;
  json::Time end;
  int64_t durationMs = 0;
  uint64_t hosts = 0;
  uint64_t sent = 0;
  uint64_t unchanged = 0;
  uint64_t refused = 0;
  uint64_t failed = 0;
  // Hosts the run handed nothing over for: still busy when it ended (their
  // records follow), or skipped, still busy with an earlier run.
  uint64_t busy = 0;
  uint64_t skipped = 0;
  std::string error;

  static const json::Record<RunRecord>& JsonRecord() {
    using R = RunRecord;
    // Built at the first call and shared afterwards. A new member reaches the JSON only when it
    // also gets a Field here.
    static const json::Record<R> r(
        Field("start", &R::start), Field("end", &R::end), Field("durationMs", &R::durationMs),
        Field("hosts", &R::hosts), Field("sent", &R::sent), Field("unchanged", &R::unchanged),
        Field("refused", &R::refused), Field("failed", &R::failed),
        Field("busy", &R::busy, kOmitEmpty), Field("skipped", &R::skipped, kOmitEmpty),
        Field("error", &R::error, kOmitEmpty));
    return r;
  }
};

struct KindRecord {
  bool enabled = false;
  // Set only while the kind is running; otherwise it stays empty.
  std::string interval;
  // null until the first run ends.
  std::optional<RunRecord> lastRun;

  static const json::Record<KindRecord>& JsonRecord() {
    using K = KindRecord;
    static const json::Record<K> r(Field("enabled", &K::enabled),
                                   Field("interval", &K::interval, kOmitEmpty),
                                   Field("lastRun", &K::lastRun));
    return r;
  }
};

// Starts from the same -1 as ProcessStats, so a figure that could not be read reaches the reader
// as -1 and cannot be mistaken for a real zero.
struct ProcessRecord {
  int64_t rssBytes = -1;
  int64_t threads = -1;
  int64_t descriptors = -1;

  static const json::Record<ProcessRecord>& JsonRecord() {
    using P = ProcessRecord;
    static const json::Record<P> r(Field("rssBytes", &P::rssBytes), Field("threads", &P::threads),
                                   Field("descriptors", &P::descriptors));
    return r;
  }
};

struct HostRecord {
  std::string uuid;
  std::string address;
  std::string vcenter;
  // Empty until the host's first check or opening.
  std::string state;
  std::string error;
  std::optional<json::Time> lastCheck;
  int64_t consecutiveFailures = 0;
  std::optional<json::Time> lastHeartbeat;
  int heartbeatStatus = 0;
  // "not needed" until the agent core asks for one (a host new in the
  // list, or a heartbeat answered 401), then the board's word.
  std::string registration = kRegistrationNotNeeded;
  int registrationStatus = 0;
  std::string registrationError;
  std::optional<json::Time> lastRegistration;

  static const json::Record<HostRecord>& JsonRecord() {
    using H = HostRecord;
    static const json::Record<H> r(
        Field("uuid", &H::uuid), Field("address", &H::address),
        Field("vcenter", &H::vcenter, kOmitEmpty), Field("state", &H::state),
        Field("error", &H::error, kOmitEmpty), Field("lastCheck", &H::lastCheck),
        Field("consecutiveFailures", &H::consecutiveFailures),
        Field("lastHeartbeat", &H::lastHeartbeat), Field("heartbeatStatus", &H::heartbeatStatus),
        Field("registration", &H::registration),
        Field("registrationStatus", &H::registrationStatus),
        Field("registrationError", &H::registrationError, kOmitEmpty),
        Field("lastRegistration", &H::lastRegistration));
    return r;
  }
};

struct EndpointRecord {
  std::string address;
  bool vcenter = false;
  std::string user;
  std::string state;
  std::string error;  // the cause, while refused or not answering
  json::Time since;
  std::optional<json::Time> retryAt;  // while refused: the next login
  int64_t logins = 0;
  int64_t failedLogins = 0;

  static const json::Record<EndpointRecord>& JsonRecord() {
    using E = EndpointRecord;
    static const json::Record<E> r(
        Field("address", &E::address), Field("vcenter", &E::vcenter), Field("user", &E::user),
        Field("state", &E::state), Field("error", &E::error, kOmitEmpty), Field("since", &E::since),
        Field("retryAt", &E::retryAt, kOmitEmpty), Field("logins", &E::logins),
        Field("failedLogins", &E::failedLogins));
    return r;
  }
};

struct StatusRecord {
  std::string version;
  json::Time startTime;
  std::string health;
  std::vector<std::string> reasons;  // empty when "ok"
  std::vector<HostRecord> hosts;
  std::map<std::string, KindRecord> kinds;
  std::vector<EndpointRecord> endpoints;
  ProcessRecord process;

  static const json::Record<StatusRecord>& JsonRecord() {
    using S = StatusRecord;
    static const json::Record<S> r(Field("version", &S::version), Field("startTime", &S::startTime),
                                   Field("health", &S::health), Field("reasons", &S::reasons),
                                   Field("hosts", &S::hosts), Field("kinds", &S::kinds),
                                   Field("endpoints", &S::endpoints),
                                   Field("process", &S::process));
    return r;
  }
};

std::vector<EndpointRecord> EndpointRecords(const EndpointStates& endpoints) {
  using State = vmware::EndpointHealth::State;
  std::vector<EndpointRecord> out;
  for (const auto& [id, health] : endpoints) {
    EndpointRecord r;
    r.address = id.address;
    r.vcenter = id.vcenter;
    r.user = id.user;
    r.state = vmware::StateName(health.state);
    if (health.cause) r.error = health.cause.Text();
    r.since = json::Time(health.since);
    if (health.state == State::kRefused) r.retryAt = json::Time(health.retryAt);
    r.logins = health.logins;
    r.failedLogins = health.failedLogins;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<HostRecord> HostRecords(const hosts::HostList& configured,
                                    const std::map<std::string, hosts::HostReport>& reports) {
  std::vector<HostRecord> out;
  for (const model::Host& h : configured) {
    HostRecord r;
    r.uuid = h.UUID;
    r.address = h.Address;
    r.vcenter = h.VCenterIP;
    if (auto it = reports.find(h.UUID); it != reports.end()) {
      const hosts::HostReport& report = it->second;
      r.state = report.state;
      r.error = report.error;
      if (!report.lastCheck.IsZero()) r.lastCheck = report.lastCheck;
      r.consecutiveFailures = report.consecutiveFailures;
      if (!report.lastHeartbeat.IsZero()) r.lastHeartbeat = report.lastHeartbeat;
      r.heartbeatStatus = report.heartbeatStatus;
      if (!report.registration.empty()) r.registration = report.registration;
      r.registrationStatus = report.registrationStatus;
      r.registrationError = report.registrationError;
      if (!report.lastRegistration.IsZero()) r.lastRegistration = report.lastRegistration;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

runtime::Result<std::string> StatusJSON(const std::string& version, const json::Time& startTime,
                                        const hosts::HostList& configured,
                                        const std::map<std::string, hosts::HostReport>& reports,
                                        const std::map<std::string, broadcast::KindState>& kinds,
                                        const EndpointStates& endpoints,
                                        const ProcessStats& process) {
  Health health = Verdict(configured, reports, kinds);
  StatusRecord status{version,
                      startTime,
                      std::move(health.state),
                      std::move(health.reasons),
                      HostRecords(configured, reports),
                      {},
                      EndpointRecords(endpoints),
                      {process.rssBytes, process.threads, process.descriptors}};
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) status.kinds[kind->key];
  for (const auto& [key, state] : kinds) {
    KindRecord& k = status.kinds[key];
    k.enabled = state.running;
    if (state.running) k.interval = runtime::FormatDuration(state.interval);
    if (!state.last) continue;
    const broadcast::LastRun& run = *state.last;
    k.lastRun = RunRecord{run.start,
                          run.end,
                          run.duration.count(),
                          run.counts.records(),
                          run.counts.sent,
                          run.counts.unchanged,
                          run.counts.refused,
                          run.counts.failed,
                          run.counts.busy,
                          run.counts.skipped,
                          run.error};
  }
  return json::Marshal(status);
}

runtime::Result<std::string> CurrentStatus() {
  const auto& [meta, err] = v17::app::GetMetadata();
  (void)err;  // a broken version text still has a start time
  return StatusJSON(meta.StringFileInfo.ProductVersion, meta.RunningSince, *hosts::CurrentHosts(),
                    hosts::HostBoard::Process().Snapshot(),
                    broadcast::LastRuns::Process().Snapshot(),
                    hosts::ProcessEndpoints()->Snapshot(), ReadProcessStats());
}

}  // namespace vmwp::app
