/*
 * Passes real-time changes from the facade's listeners to the delivery service through a queue
 * local to one call. The sender task is launched before the facade gets the queue; as the queue is
 * unbuffered, a hand-over waits until the sender takes it, and a slow delivery holds the listeners
 * back. Cancelling the context ends the sender, and the call returns when the wait group shared
 * with the facade is empty.
 */
#include "broadcast/realtime.h"

#include <optional>
#include <utility>

#include "protocol/header_keys.h"
#include "runtime/select.h"
#include "runtime/task.h"

namespace vmwp::broadcast {

realTimeEventBroadcaster::realTimeEventBroadcaster(std::shared_ptr<hosts::Metrics> hm,
                                                   std::string dataPath,
                                                   std::shared_ptr<BroadcasterSer> broadcast,
                                                   std::shared_ptr<logger::Log> log)
    : hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      broadcast_(std::move(broadcast)),
      log_(std::move(log)) {}

void realTimeEventBroadcaster::StartRealTimeEventListener(const runtime::Context& ctx,
                                                          const std::string& transactionID,
                                                          const config::BrokerPath& brokerPath) {
  model::EventChangeQueue eventChange;  // unbuffered
  runtime::WaitGroup tasks;
  tasks.Add(1);
  runtime::Go([this, ctx, transactionID, eventChange, &tasks] {
    listenForEventChange(ctx, transactionID, eventChange);
    tasks.Done();
  });
  hm_->StartRealTimeEventListener(ctx, transactionID, eventChange, brokerPath, &tasks);
  // The sender uses this object and the local wait group without owning them, so returning before
  // this wait would leave it with dangling references.
  tasks.Wait();
}

void realTimeEventBroadcaster::listenForEventChange(const runtime::Context& ctx,
                                                    const std::string& transactionID,
                                                    const model::EventChangeQueue& eventChange) {
  for (bool stopped = false; !stopped;) {
    runtime::Select()
        .Done(ctx,
              [&] {
                log_->Debug(transactionID,
                            "Config reload stopping listening to previous event change");
                stopped = true;
              })
        .Recv(eventChange,
              [&](std::optional<model::EventChangeData> change) {
                if (!change) return;  // never closed: the generation's end stops the sender
                // The sender sets these two headers itself, replacing values already there; the
                // request id is the generation's transaction id, so the changes of one generation
                // share it.
                change->Header[std::string(protocol::kPluginBrokerPath)] = change->BrokerPath;
                change->Header[std::string(protocol::kRequestID)] = transactionID;
                broadcast_->BroadcastToAgentCore(change->MetricsType, dataPath_, change->Header,
                                                 change->Data, change->ValidateCheckSum);
              })
        .Wait();
  }
}

}  // namespace vmwp::broadcast
