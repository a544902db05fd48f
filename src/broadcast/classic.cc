/*
 * Runs a classic kind's collection and turns each host's monitoring records into sends through the
 * delivery service. A table row supplies the facade method, the log messages and the choice
 * whether event windows are committed, so one class serves every row. Broadcast packs its
 * collaborators into a shared HostSender and gives the facade a sink that holds it; the sink may
 * still be called after Broadcast has returned. Where windows are committed, Send ends by telling
 * the facade which instant to remember for the host.
 */
#include "broadcast/classic.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "broadcast/run_tally.h"
#include "protocol/header_keys.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"

namespace vmwp::broadcast {
namespace {

namespace sm = resourceModel::serverMonitoring::vmware;

using hosts::Metrics;

// Rows follow the member order of ClassicKind; the commit flag defaults to false, so only the
// events row writes it. Broadcast skips a null message: services logs nothing before its run,
// datastores nothing after it.
const std::array<ClassicKind, 5> kClassic{{
    {"performance", &Metrics::Performance, nullptr,
     "hosts-performance-broadcaster: message sent successfully",
     "failed to get performance information"},
    {"services", &Metrics::HostServices, nullptr,
     "hosts-services-broadcaster: message sent successfully", "failed to get services information"},
    {"events", &Metrics::Events, "hosts-events-broadcaster: sending metrics information...",
     "hosts-events-broadcaster: message sent successfully", "failed to get events information",
     true},
    {"sensors", &Metrics::Sensors, nullptr, "hosts-sensors-broadcaster: message sent successfully",
     "failed to get sensors information"},
    {"datastores", &Metrics::Datastores,
     "hosts-datastores-broadcaster: sending metrics information...", nullptr,
     "failed to get datastores information"},
}};

}  // namespace

// Returns a reference into the static table, which a broadcaster may keep without owning it. The
// match is exact, including case.
const ClassicKind& Classic(const std::string& key) {
  for (const ClassicKind& k : kClassic) {
    if (key == k.key) return k;
  }
  std::abort();  // a key outside the table is a programming error
}

// Keeps a reference to `kind`, not a copy, so the row passed must outlive this object and every
// sink it hands out; rows from Classic do.
classicBroadcaster::classicBroadcaster(const ClassicKind& kind, std::shared_ptr<hosts::Metrics> hm,
                                       std::string dataPath, std::string brokerPath,
                                       std::shared_ptr<BroadcasterSer> broadcast,
                                       std::shared_ptr<logger::Log> log)
    : kind_(kind),
      hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      brokerPath_(std::move(brokerPath)),
      broadcast_(std::move(broadcast)),
      log_(std::move(log)) {}

namespace {

// What a host's records go out with; shared by the run and the hosts it
// stopped waiting for.
struct HostSender {
  // Refers to the table row itself, while the members below are copies or shared owners, so a host
  // that finishes late does not need the broadcaster to exist still.
  const ClassicKind& kind;
  std::shared_ptr<hosts::Metrics> hm;
  std::string dataPath;
  std::string brokerPath;
  std::shared_ptr<BroadcasterSer> broadcast;
  std::shared_ptr<logger::Log> log;

  // Sends the records in order, then decides once for the whole host. With a window from 10:00 to
  // 10:05, 10:05 is committed if each record carrying a window was accepted. If one was not, 10:00
  // is committed, or nothing when the window's begin was remembered already.
  void Send(const std::string& transactionID, const model::Metrics& host) const {
    // The records of one host share one window, and one refused record
    // keeps the whole window for next time.
    std::optional<sm::EventWindow> window;
    std::string address;
    bool accepted = true;
    for (const auto& record : host.Data) {
      if (!record) continue;
      protocol::HeaderMap headers{
          {std::string(protocol::kEsxiHostID), record->UUID},
          {std::string(protocol::kIPAddress), record->IPAddress},
          {std::string(protocol::kRegID), record->RegID},
          {std::string(protocol::kPluginBrokerPath), brokerPath},
          {std::string(protocol::kRequestID), transactionID},
      };
      const Delivery outcome = broadcast->BroadcastToAgentCore(
          record->MonitoringGroupType, dataPath, headers, model::Payload::Of(*record), true);
      if (kind.commitsEventWindow && record->Window) {
        if (!window) {
          window = *record->Window;
          address = record->IPAddress;
        }
        // Anything but kAccepted holds the window back, kUnchanged included.
        if (outcome != Delivery::kAccepted) accepted = false;
      }
    }
    // A refused first window leaves its start behind, so the next run asks
    // for the same events rather than for the twenty minutes before it.
    if (!window || (!accepted && window->begunAtRemembered)) return;
    // A failed commit is only logged: the records have already gone out, and the sink has no
    // result to report through.
    if (runtime::Error err =
            hm->CommitEventWindow(transactionID, address, accepted ? window->end : window->begin)) {
      log->Error(transactionID, "VMWareEvent Broadcaster",
                 "Failed to remember the event window of host %s. Error : %v", address, err);
    }
  }
};

}  // namespace

runtime::Error classicBroadcaster::Broadcast(const std::string& transactionID,
                                             const runtime::Context&,
                                             const std::shared_ptr<agent::Client>&) {
  if (kind_.before != nullptr) log_->Debug(transactionID, kind_.before);
  // Copies of the sink share this one sender. It is const because several host tasks may call Send
  // at the same time.
  auto sender = std::make_shared<const HostSender>(
      HostSender{kind_, hm_, dataPath_, brokerPath_, broadcast_, log_});
  // Calls the facade method the row points to. The lambda captures `transactionID` by value, since
  // the caller's string may be gone when a late host delivers.
  auto report = ((*hm_).*kind_.collect)(
      transactionID,
      [sender, transactionID](model::Metrics host) { sender->Send(transactionID, host); });
  // Leaves before the tally and the closing message, so a run that collected nothing does not log
  // success.
  if (!report.ok()) return runtime::Wrap(report.error(), kind_.errorText);
  CountHostsLeft(transactionID, report->busy, report->skipped);
  if (kind_.after != nullptr) log_->Info(transactionID, kind_.after);
  return {};
}

}  // namespace vmwp::broadcast
