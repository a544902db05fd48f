/*
 * Runs one host's beat: a health check and, if the host is powered on, a heartbeat message to the
 * agent core. Beat calls check, which passes the outcome to the host board, the status callback
 * and the reconnect queue before it calls sendHeartbeat. Two numbers carry over between beats
 * without a lock: attempts, which NextWait turns into extra delay, and counter, which goes out as
 * a header. Beat and NextWait must therefore be called in turn, as the scheduler's worker does. A
 * failed check or send does not end the heartbeat.
 */
#include "hosts/heartbeat.h"

#include <utility>

#include "hosts/host_board.h"
#include "protocol/header_keys.h"
#include "resourceModel/vmware/types.h"
#include "runtime/select.h"
#include "runtime/sprintf.h"
#include "runtime/task.h"
#include "util/backoff.h"

namespace vmwp::hosts {

using namespace std::chrono_literals;

std::chrono::nanoseconds hostHeartbeat::PingInterval(const config::Watchdog& w) {
  return w.PingInterval.PositiveOr(10s);
}

std::chrono::nanoseconds hostHeartbeat::MaxAttemptInterval(const config::Watchdog& w) {
  return w.MaxAttemptInterval.PositiveOr(60s);
}

void hostHeartbeat::Started(std::string_view transactionID) {
  f_.log->Debug(transactionID, "Started Heartbeat Service for IP %v",
                f_.hostInformation.HostIPAddress);
}

std::chrono::nanoseconds hostHeartbeat::NextWait() {
  // Asked in its own statement so the clock gets the period first; the operands of one + could be
  // evaluated in either order.
  const std::chrono::nanoseconds period = f_.clock->Wait(f_.pingInterval);
  return period + f_.clock->Wait(waitForNextCheck());
}

bool hostHeartbeat::Beat(const runtime::Context& ctx, std::string_view transactionID) {
  check(ctx, transactionID);
  bool stop = false;
  // The signal's value is ignored, so whatever string arrives stops the heartbeat.
  runtime::Select()
      .Recv(f_.stopHeartbeat,
            [&](std::optional<std::string>) {
              f_.log->Debug(transactionID, "Heartbeat Service for IP %v stopped",
                            f_.hostInformation.HostIPAddress);
              stop = true;
            })
      .Done(ctx, [&] { stop = true; })
      .Default([] {})
      .Wait();
  return !stop;
}

std::chrono::nanoseconds hostHeartbeat::waitForNextCheck() const {
  // Beat updates the count before NextWait reads it, so a failed check already lengthens the very
  // next wait.
  return util::BackoffWait(f_.attempts, f_.maxAttemptInterval);
}

void hostHeartbeat::check(const runtime::Context& ctx, std::string_view txid) {
  const std::string& address = f_.hostInformation.HostIPAddress;
  vmware::HealthResult health =
      f_.client->IsVC() ? f_.client->VCManagedHostHealth(address) : f_.client->Health();
  HostBoard::Process().Checked(f_.hostInformation.UUID, health.status.State,
                               health.error ? health.error.Text() : "");
  if (f_.statusChecked) {
    // Filled in on a copy and before the error branch, so failed checks give a record too.
    model::HostStatus status = health.status;
    status.UUID = f_.hostInformation.UUID;
    status.Hostname = address;
    status.EventTimestampUtc = json::Time::Now();
    f_.statusChecked(status);
  }
  if (health.error) {
    f_.log->Error(txid, "HostNotActiveError", "Host with IP %q is not active Error : %v", address,
                  health.error);
    ++f_.attempts;
    // A send waits for the reconnection listener, which only takes the
    // verdict and decides, so it holds a scheduler worker for no longer
    // than the listener takes for the verdicts ahead of it.
    f_.reconnect.Send(true, ctx);
    return;
  }
  f_.log->Debug(txid, "connection succesfull");
  // Sent before the power state is looked at: a host that answers but is not powered on still
  // reports false, not a lost connection.
  f_.reconnect.Send(false, ctx);
  if (health.status.State != resourceModel::vmware::kPoweredOn) {
    f_.log->Error(txid, "HostNotActiveError", "Host with IP %q is not running host status %v",
                  address, health.status.State);
    return;
  }
  if (runtime::Error err = sendHeartbeat(txid)) {
    f_.log->Error(txid, "Response Not OK",
                  "Unable to send heartbeat for : %q - and the error is %v", address, err);
  } else {
    f_.log->Debug(txid, "Successfully send heartbeat for: %q", address);
  }
  // Reached even when the send failed, since the back-off counts failed checks only: after three
  // of them, a good check of a powered-on host takes attempts from 3 to 0.
  f_.attempts = 0;
}

runtime::Error hostHeartbeat::sendHeartbeat(std::string_view txid) {
  const model::HostInformation& info = f_.hostInformation;
  protocol::HeaderMap headers{
      {std::string(protocol::kEsxiHostID), info.UUID},
      {std::string(protocol::kRegID), info.RegID},
      {std::string(protocol::kIPAddress), info.HostIPAddress},
      {std::string(protocol::kRequestID), std::string(txid)},
      {std::string(protocol::kPluginForceSend), "true"},
      {std::string(protocol::kCommunicationMethod), "POST"},
      {std::string(protocol::kPlatformHeartbeatCounter), std::to_string(f_.counter)},
  };
  static const std::string kEmptyBody;
  auto resp = f_.agentClient->SendHeartBeatToAgentCore(txid, f_.heartbeatPath, kEmptyBody, headers);
  // Status 0 on the board means that no response came.
  HostBoard::Process().HeartbeatSent(info.UUID, resp.ok() ? static_cast<int>(resp->status) : 0);
  if (!resp.ok()) {
    return runtime::Errorf("Unable to send heartbeat for host %q and the error is %v",
                           info.HostIPAddress, resp.error());
  }
  if (resp->status == 401) {
    // The agent core no longer knows the host: announce it again, beside
    // the heartbeat rather than in its way.
    registration::HostMap one{{info.UUID, vmware::HostData{info, f_.client}}};
    // The task captures its own copies and shared pointers, not this object, so it can outlive the
    // heartbeat.
    runtime::Go([factory = f_.registerFactory, agentClient = f_.agentClient, one = std::move(one),
                 txid = std::string(txid), path = f_.registrationPath, uuid = info.UUID] {
      (void)factory->RegisterHost(txid, one, *agentClient, path, uuid);
    });
  }
  // A 401 ends here as well, so the counter stays put and the next beat sends the same number
  // again.
  if (resp->status != 200) {
    return runtime::Errorf("Unable to send heartbeat for host %q and the response status is %d",
                           info.HostIPAddress, resp->status);
  }
  // With 100000 just accepted, the counter drops to 0 and the increment makes it 1; 99999 simply
  // becomes 100000.
  if (f_.counter > kCounterWrap - 1) f_.counter = 0;
  ++f_.counter;
  return {};
}

}  // namespace vmwp::hosts
