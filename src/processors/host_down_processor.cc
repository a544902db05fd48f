#include "processors/host_down_processor.h"

#include <optional>
#include <utility>

#include "logger/registry.h"
#include "processors/broadcast_data.h"
#include "runtime/select.h"
#include "runtime/sprintf.h"

namespace vmwp::processors {

Constructor New = NewHostDownProcessor;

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

void HostDownProcessor::Handle(const runtime::Context& ctx, StatusQueue statuses,
                               std::string_view transactionID) {
  // Counted down on every way out, so a waiter never hangs on a processor
  // that stopped early.
  struct Done {
    runtime::WaitGroup* wg;
    ~Done() {
      if (wg != nullptr) wg->Done();
    }
  } done{wg_};

  log_->Info(transactionID, "host-down-processor: started");
  bool stopped = false;
  while (!stopped) {
    runtime::Select()
        .Done(ctx,
              [&] {
                log_->Debug(transactionID,
                            "host-down-processor: context is dead, processor stopped");
                stopped = true;
              })
        .Recv(statuses,
              [&](std::optional<model::HostStatus> status) {
                if (!status) {
                  log_->Debug(transactionID,
                              "host-down-processor: channel closed, processor stopped");
                  stopped = true;
                  return;
                }
                log_->Info(transactionID,
                           "host-down-processor: received status changed for host %q",
                           status->Address);
                if (runtime::Error err = submitAlert(*status, transactionID)) {
                  log_->Error(transactionID, "",
                              "host-down-processor: failed to submit status changed for host %q "
                              "- %s",
                              status->Address, err);
                }
              })
        .Wait();
  }
}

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
