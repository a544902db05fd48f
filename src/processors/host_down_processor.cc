/*
 * Moves status records from a queue to the agent core's data path, one at a time. Handle serves a
 * single queue and Follow a succession of them; both leave the reading to drain, whose result
 * tells a closed queue from an ended context. drain passes each record to submitAlert and logs a
 * failure without retrying. Each run of Handle or Follow counts the shared completion counter down
 * once, so the counter must expect one count per run.
 */
#include "processors/host_down_processor.h"

#include <chrono>
#include <optional>
#include <utility>

#include "logger/registry.h"
#include "processors/broadcast_data.h"
#include "runtime/select.h"
#include "runtime/sprintf.h"

namespace vmwp::processors {

namespace {
// How often Follow looks for the next generation's queue.
constexpr std::chrono::milliseconds kNextQueuePoll{100};

// Counts a completion counter down once on every way out of a run, so a
// waiter never hangs on a processor that stopped early.
struct CountDown {
  // Null when nobody waits for the processor.
  runtime::WaitGroup* wg;
  ~CountDown() {
    if (wg != nullptr) wg->Done();
  }
};
}  // namespace

Constructor New = NewHostDownProcessor;

// Passes no log, so the processor uses the process logger. Of the four paths packed here, the
// processor reads only Data.
std::shared_ptr<HostDownProcessorIface> NewHostDownProcessor(
    std::string dataPath, std::string registrationPath, std::string heartbeatPath,
    std::string webFunctionPath, std::shared_ptr<agent::Client> client, runtime::WaitGroup* wg) {
  config::AgentPath paths;
  paths.Data = std::move(dataPath);
  paths.Registration = std::move(registrationPath);
  paths.Heartbeat = std::move(heartbeatPath);
  paths.WebFunction = std::move(webFunctionPath);
  return std::make_shared<HostDownProcessor>(std::move(paths), std::move(client), wg);
}

HostDownProcessor::HostDownProcessor(config::AgentPath paths, std::shared_ptr<agent::Client> client,
                                     runtime::WaitGroup* wg, std::shared_ptr<logger::Log> log)
    : paths_(std::move(paths)),
      client_(std::move(client)),
      wg_(wg),
      log_(log ? std::move(log) : logger::Get()) {}

// Runs drain once in the calling task and blocks until it returns; the result only selects the
// closing log line.
void HostDownProcessor::Handle(const runtime::Context& ctx, StatusQueue statuses,
                               std::string_view transactionID) {
  // Counted down on every way out, so a waiter never hangs on a processor
  // that stopped early.
  const CountDown done{wg_};

  log_->Info(transactionID, "host-down-processor: started");
  if (drain(ctx, statuses, transactionID)) {
    log_->Debug(transactionID, "host-down-processor: channel closed, processor stopped");
  } else {
    log_->Debug(transactionID, "host-down-processor: context is dead, processor stopped");
  }
}

// Alternates between draining a queue and polling `current` for a different one. A closed queue
// never ends the run by itself; only the context does.
void HostDownProcessor::Follow(const runtime::Context& ctx, std::function<StatusQueue()> current,
                               std::string_view transactionID) {
  const CountDown done{wg_};

  log_->Info(transactionID, "host-down-processor: started");
  StatusQueue queue = current();
  for (;;) {
    // False means the context ended, so no further queue is looked for.
    if (!drain(ctx, queue, transactionID)) break;
    // The generation ended. The rebuild that ended it makes the next
    // queue current before it closes the old one; until then, look again.
    StatusQueue next = current();
    // Getting the same queue again means the successor is not in place yet. Draining it once more
    // would return at once, since it is closed, and the outer loop would spin.
    while (next == queue) {
      // WaitFor gives true when the context ended during the pause, which cuts the wait short.
      if (ctx.WaitFor(kNextQueuePoll)) break;
      next = current();
    }
    // Still the old queue: the wait was broken off by the context, not by a successor.
    if (next == queue) break;
    log_->Debug(transactionID, "host-down-processor: following the next generation's queue");
    queue = std::move(next);
  }
  log_->Debug(transactionID, "host-down-processor: context is dead, processor stopped");
}

// Waits on the context and the queue together, so an idle queue does not delay shutdown. The
// callbacks report through `outcome`, which is read once Wait has returned.
bool HostDownProcessor::drain(const runtime::Context& ctx, const StatusQueue& statuses,
                              std::string_view transactionID) {
  enum class Outcome { kRecord, kClosed, kEnded };
  for (;;) {
    // Set anew for each round; a received record leaves it as it is, and the loop goes on.
    Outcome outcome = Outcome::kRecord;
    runtime::Select()
        .Done(ctx, [&] { outcome = Outcome::kEnded; })
        .Recv(statuses,
              [&](std::optional<model::HostStatus> status) {
                // An empty optional marks the closed queue; there is no record to send.
                if (!status) {
                  outcome = Outcome::kClosed;
                  return;
                }
                log_->Info(transactionID,
                           "host-down-processor: received status changed for host %q",
                           status->Address);
                // Sent inside the callback, so the next record is taken only after this send has
                // returned, and records go out in the order received. An error is logged and the
                // loop continues, so one failed delivery does not hold up later hosts.
                if (runtime::Error err = submitAlert(*status, transactionID)) {
                  log_->Error(transactionID, "",
                              "host-down-processor: failed to submit status changed for host %q "
                              "- %s",
                              status->Address, err);
                }
              })
        .Wait();
    if (outcome == Outcome::kClosed) return true;
    if (outcome == Outcome::kEnded) return false;
  }
}

// Wraps a copy of the status in the envelope and waits for the answer. Transport errors and
// refused records both come back as an Error; an empty one means the data path answered 200.
runtime::Error HostDownProcessor::submitAlert(const model::HostStatus& status,
                                              std::string_view transactionID) {
  log_->Debug(transactionID, "host-down-processor: sending event to '%s'", paths_.Data);
  const BroadcastData<model::HostStatus> data{status};
  auto response = client_->SendJSON(transactionID, paths_.Data, data);
  if (!response.ok()) return response.error();
  if (response->status != 200) return runtime::Errorf("server response code %d", response->status);
  return {};
}

}  // namespace vmwp::processors
