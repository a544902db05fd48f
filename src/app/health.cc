#include "app/health.h"

#include "resourceModel/vmware/types.h"
#include "runtime/sprintf.h"

namespace vmwp::app {
namespace {

using runtime::Sprintf;

// What is wrong with one host, in the order an operator would fix it.
void HostReasons(const model::Host& host, const hosts::HostReport& r,
                 std::vector<std::string>& out) {
  if (!r.state.empty() && r.state != resourceModel::vmware::kPoweredOn) {
    out.push_back(r.error.empty() ? Sprintf("host %s is %s", host.Address, r.state)
                                  : Sprintf("host %s is %s: %s", host.Address, r.state, r.error));
  }
  if (!r.lastHeartbeat.IsZero() && r.heartbeatStatus != 200) {
    out.push_back(r.heartbeatStatus == 0
                      ? Sprintf("host %s: its last heartbeat got no answer", host.Address)
                      : Sprintf("host %s: the agent core answered its last heartbeat %d",
                                host.Address, r.heartbeatStatus));
  }
  if (r.registration == "refused") {
    out.push_back(Sprintf("host %s: the agent core refused its registration (%d)", host.Address,
                          r.registrationStatus));
  } else if (r.registration == "failed") {
    out.push_back(
        Sprintf("host %s: its registration failed: %s", host.Address, r.registrationError));
  }
}

void KindReasons(const std::string& kind, const broadcast::LastRun& run,
                 std::vector<std::string>& out) {
  if (!run.error.empty()) {
    out.push_back(Sprintf("kind %s: its last run collected nothing: %s", kind, run.error));
  }
  const broadcast::RunCounts& c = run.counts;
  if (c.refused > 0 || c.failed > 0) {
    out.push_back(Sprintf(
        "kind %s: of the %d records of its last run, the agent core refused %d and %d could not "
        "be sent",
        kind, c.records(), c.refused, c.failed));
  }
}

}  // namespace

Health Verdict(const hosts::HostList& configured,
               const std::map<std::string, hosts::HostReport>& reports,
               const std::map<std::string, broadcast::KindState>& kinds) {
  Health h;
  size_t checked = 0;
  size_t up = 0;
  for (const model::Host& host : configured) {
    auto it = reports.find(host.UUID);
    if (it == reports.end()) continue;
    if (!it->second.state.empty()) ++checked;
    if (it->second.state == resourceModel::vmware::kPoweredOn) ++up;
    HostReasons(host, it->second, h.reasons);
  }
  if (configured.empty()) h.reasons.push_back("the host list is empty: no host is monitored");

  size_t delivered = 0;
  size_t undelivered = 0;
  for (const auto& [kind, state] : kinds) {
    // A loop that ended (a reload took its interval away) is not judged
    // by a run it will not repeat.
    if (!state.running || !state.last) continue;
    delivered += state.last->counts.sent + state.last->counts.unchanged;
    undelivered += state.last->counts.refused + state.last->counts.failed;
    KindReasons(kind, *state.last, h.reasons);
  }

  std::string failing;
  if (checked > 0 && checked == configured.size() && up == 0) {
    failing = Sprintf("no host is poweredOn (%d checked)", checked);
  } else if (delivered == 0 && undelivered > 0) {
    failing = Sprintf("the agent core took none of the %d records of the last runs", undelivered);
  }
  if (!failing.empty()) {
    h.state = kHealthFailing;
    h.reasons.insert(h.reasons.begin(), failing);
  } else {
    h.state = h.reasons.empty() ? kHealthOk : kHealthDegraded;
  }
  return h;
}

}  // namespace vmwp::app
