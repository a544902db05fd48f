// Forwards host status changes to the agent core: every HostStatus read from
// the hosts service's status queue goes to the data path, wrapped in a
// BroadcastData record. One task runs Handle until its context ends or the
// queue is closed; a record that cannot be delivered is logged and dropped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "agent/client.h"
#include "config/config.h"
#include "logger/log.h"
#include "model/host_status.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/task.h"

namespace vmwp::processors {

using StatusQueue = runtime::Chan<model::HostStatus>;

class HostDownProcessorIface {
 public:
  virtual ~HostDownProcessorIface() = default;
  // Returns once `ctx` has ended or `statuses` is closed (and drained).
  virtual void Handle(const runtime::Context& ctx, StatusQueue statuses,
                      std::string_view transactionID) = 0;
  // Like Handle over every generation's queue: when a queue is closed, the
  // one `current` gives next is read, until `ctx` ends.
  virtual void Follow(const runtime::Context& ctx, std::function<StatusQueue()> current,
                      std::string_view transactionID) = 0;
};

class HostDownProcessor final : public HostDownProcessorIface {
 public:
  // `wg`, when given, is counted down once when Handle returns; it must
  // outlive Handle. A null `log` means the process logger.
  HostDownProcessor(config::AgentPath paths, std::shared_ptr<agent::Client> client,
                    runtime::WaitGroup* wg, std::shared_ptr<logger::Log> log = nullptr);

  void Handle(const runtime::Context& ctx, StatusQueue statuses,
              std::string_view transactionID) override;
  void Follow(const runtime::Context& ctx, std::function<StatusQueue()> current,
              std::string_view transactionID) override;

  // Sends one record to the data path; a send error as it came, or
  // "server response code %d" for any answer but 200.
  runtime::Error submitAlert(const model::HostStatus& status, std::string_view transactionID);

 private:
  // Forwards the records of one queue; true when it was closed, false when
  // `ctx` ended.
  bool drain(const runtime::Context& ctx, const StatusQueue& statuses,
             std::string_view transactionID);

  config::AgentPath paths_;
  std::shared_ptr<agent::Client> client_;
  runtime::WaitGroup* wg_;
  std::shared_ptr<logger::Log> log_;
};

// The constructor the bootstrap calls: (data path, registration path,
// heartbeat path, web-function path, agent-core client, completion counter
// or null).
using Constructor = std::function<std::shared_ptr<HostDownProcessorIface>(
    std::string dataPath, std::string registrationPath, std::string heartbeatPath,
    std::string webFunctionPath, std::shared_ptr<agent::Client> client, runtime::WaitGroup* wg)>;

std::shared_ptr<HostDownProcessorIface> NewHostDownProcessor(
    std::string dataPath, std::string registrationPath, std::string heartbeatPath,
    std::string webFunctionPath, std::shared_ptr<agent::Client> client, runtime::WaitGroup* wg);

// Replaceable so that tests of the bootstrap can put a processor of their
// own in place; starts out as NewHostDownProcessor. Replace it only while no
// bootstrap runs.
extern Constructor New;

}  // namespace vmwp::processors
