// Test doubles for the peers of the broadcasters: the metrics facade, the
// hosts service, vSphere clients, the vCenter reader, a delivery service
// that records what it is given and a clock that tells what a test sets.
// The delivery service under test, the checksum store and the agent-core
// stand-in (registration/recording_agent_client.h) are real or recording.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broadcast/broadcaster.h"
#include "checksum/checksum.h"
#include "clock/clock.h"
#include "clock/fixed_clock.h"
#include "config/checksum_file.h"
#include "config/holder.h"
#include "hosts/kinds.h"
#include "hosts/manager.h"
#include "hosts/metrics.h"
#include "logger/registry.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"
#include "runtime/task.h"
#include "vcenter/vcenter.h"

namespace vmwp::broadcast::testing {

// A facade whose classic operations answer a scripted result and whose
// collector operations answer scripted records; every call is counted. The
// streamed forms hand the same records to the sink, a host at a time (the
// classic records of consecutive entries with one address make one host),
// and report `report`.
class FakeMetrics final : public hosts::Metrics {
 public:
  // Starts out as an empty success. It, collected and report are plain fields a test fills in
  // before the calls begin: the methods read them under mu_, but a test's own writes are not
  // locked.
  runtime::Result<model::Metrics> classic = model::Metrics{};
  std::vector<model::NonVirtualizationData> collected;
  hosts::RunReport report;
  // The configuration the generic performance operation was last given.
  model::PerformanceCounterConfig lastConfig;
  // One counter for the plain and the streamed operations together, failed classic results
  // included; commits and listeners are not counted. Atomic, so a test can read it while
  // broadcasters run on other threads.
  std::atomic<int> calls{0};

  runtime::Result<hosts::KindRecords> CollectAll(
      const hosts::KindDescriptor& kind, const std::string&,
      const model::PerformanceCounterConfig& config) override {
    if (kind.family == hosts::KindFamily::kMonitoring) {
      runtime::Result<model::Metrics> all = Classic();
      if (!all.ok()) return all.error();
      return hosts::KindRecords{std::move(all->Data), {}};
    }
    if (kind.readsCounterConfig) {
      std::lock_guard lock(mu_);
      lastConfig = config;
    }
    return hosts::KindRecords{{}, Collect()};
  }
  runtime::Result<hosts::RunReport> CollectStreamed(const hosts::KindDescriptor& kind,
                                                    const std::string& tx,
                                                    const model::PerformanceCounterConfig& config,
                                                    const hosts::KindSink& sink) override {
    runtime::Result<hosts::KindRecords> all = CollectAll(kind, tx, config);
    if (!all.ok()) return all.error();
    if (kind.family == hosts::KindFamily::kMonitoring) {
      StreamByHost(std::move(all->monitoring), sink);
    } else {
      for (auto& r : all->collected) sink(hosts::KindRecords{{}, {std::move(r)}});
    }
    std::lock_guard lock(mu_);
    return report;
  }

  // Event windows committed, in order; `commitError` fails every commit.
  struct Commit {
    std::string address;
    json::Time at;
  };
  runtime::Error commitError;
  runtime::Error CommitEventWindow(const std::string&, const std::string& address,
                                   const json::Time& at) override {
    std::lock_guard lock(mu_);
    // Noted before the result is returned, so an attempt that fails through commitError is in the
    // list too.
    commits_.push_back({address, at});
    return commitError;
  }
  std::vector<Commit> Commits() {
    std::lock_guard lock(mu_);
    return commits_;
  }

  // Real-time events: each entry is one host's listener, handing its
  // changes over in order and then waiting for its generation's end.
  std::vector<std::vector<model::EventChangeData>> listenerChanges;
  // Returns without waiting and leaves one task for each entry. listeners is used without a check
  // and must outlive the tasks; it is what tells the caller they are finished. With no entries it
  // is not touched.
  void StartRealTimeEventListener(const runtime::Context& ctx, const std::string&,
                                  model::EventChangeQueue eventChange, const config::BrokerPath&,
                                  runtime::WaitGroup* listeners) override {
    for (const auto& changes : listenerChanges) {
      // Counted before the task starts; if the task did it itself, a wait could see zero and
      // return too early.
      listeners->Add(1);
      // The context, the queue and the changes are captured by value, so the task does not depend
      // on this call's locals or on the fake's own list.
      runtime::Go([ctx, eventChange, changes, listeners] {
        for (const auto& c : changes) {
          // When Send gives false the remaining changes are dropped, but the task still goes
          // through Wait and Done, so the count comes out even.
          if (!eventChange.Send(c, ctx)) break;
        }
        ctx.Wait();
        listeners->Done();
      });
    }
  }

 private:
  std::vector<model::NonVirtualizationData> Collect() {
    ++calls;
    std::lock_guard lock(mu_);
    return collected;
  }
  runtime::Result<model::Metrics> Classic() {
    ++calls;
    std::lock_guard lock(mu_);
    return classic;
  }
  // The records of one host at a time, as a run hands them over.
  static void StreamByHost(hosts::HostRecords all, const hosts::KindSink& sink) {
    hosts::KindRecords host;
    for (auto& r : all) {
      if (!host.monitoring.empty() &&
          (!r || !host.monitoring.back() || r->IPAddress != host.monitoring.back()->IPAddress)) {
        sink(std::move(host));
        host = {};
      }
      host.monitoring.push_back(std::move(r));
    }
    if (!host.monitoring.empty()) sink(std::move(host));
  }
  std::mutex mu_;
  std::vector<Commit> commits_;
};

// One BroadcastToAgentCore call.
struct Delivered {
  std::string metricsType;
  std::string dataPath;
  protocol::HeaderMap headers;
  std::string json;
  bool validate = false;
};

// Answers kAccepted unless `outcomes` scripts the answer of the n-th call.
class RecordingDelivery final : public BroadcasterSer {
 public:
  explicit RecordingDelivery(std::vector<Delivery> outcomes = {})
      : outcomes_(std::move(outcomes)) {}
  Delivery BroadcastToAgentCore(const std::string& metricsType, const std::string& dataPath,
                                const protocol::HeaderMap& headers, const model::Payload& data,
                                bool validateCheckSum) override {
    std::lock_guard lock(mu_);
    got_.push_back({metricsType, dataPath, headers, data.json, validateCheckSum});
    // got_ already holds this call, so its size is the call's number counted from 1. With outcomes
    // {kFailed}, call 1 gives outcomes_[0], and call 2 finds the script used up and gives
    // kAccepted.
    return got_.size() <= outcomes_.size() ? outcomes_[got_.size() - 1] : Delivery::kAccepted;
  }
  std::vector<Delivered> Got() const {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  const std::vector<Delivery> outcomes_;
  mutable std::mutex mu_;
  std::vector<Delivered> got_;
};

// A vSphere client that only says whether it goes through a vCenter.
class StubClient final : public vmware::Client {
 public:
  explicit StubClient(bool vc, std::shared_ptr<vim::Session> session = nullptr)
      : vc_(vc), session_(std::move(session)) {}
  // The data calls answer an error instead of an empty success, so code that comes to rely on one
  // is told so.
  runtime::Result<resourceModel::vmware::Server> BuildHostGuestMapping() const override {
    return runtime::Error::New("not used");
  }
  std::shared_ptr<vim::Session> GOVClient() const override { return session_; }
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostInfo(
      const std::vector<std::string>&, const std::vector<std::string>&) const override {
    return runtime::Error::New("not used");
  }
  runtime::Result<std::vector<resourceModel::vmware::VirtualMachine>> GetVirtualMachines(
      const std::optional<vim::ManagedObjectReference>&) const override {
    return runtime::Error::New("not used");
  }
  vmware::HealthResult Health() const override { return {}; }
  std::string Host() const override { return "vc.example"; }
  bool IsVC() const override { return vc_; }
  vmware::HealthResult VCManagedHostHealth(const std::string&) const override { return {}; }

 private:
  bool vc_;
  std::shared_ptr<vim::Session> session_;
};

class FakeManager final : public hosts::Manager {
 public:
  runtime::Result<std::vector<resourceModel::vmware::Server>> servers =
      std::vector<resourceModel::vmware::Server>{};
  std::map<std::string, vmware::HostData> hosts;
  std::atomic<int> informationCalls{0};

  // Each call makes a new channel and keeps no handle to it, so nothing is sent on it from here.
  runtime::Chan<model::HostStatus> Disconnected() override {
    return runtime::Chan<model::HostStatus>(std::size_t{0});
  }
  std::map<std::string, vmware::HostData> GetAllHosts() override { return hosts; }
  runtime::Result<std::vector<resourceModel::vmware::Server>> GetHostsInformation(
      std::string_view) override {
    ++informationCalls;
    return servers;
  }
  runtime::Chan<std::vector<model::Host>> Hosts(std::string_view) override {
    return runtime::Chan<std::vector<model::Host>>(std::size_t{0});
  }
};

// Names the vCenter after the client it was asked about.
class FakeVCenter final : public vcenter::VCenterManager {
 public:
  resourceModel::vmware::VCenterInfo GetVCenterInfo(const std::string&,
                                                    const vmware::Client& client) override {
    resourceModel::vmware::VCenterInfo info;
    info.Name = "VMware vCenter Server";
    info.APIType = "VirtualCenter";
    // With StubClient this is vc.example, which lets a test see that the client was passed through
    // to the reader.
    info.UUID = client.Host();
    return info;
  }
};

// A real checksum store over a file in a fresh folder, with the given
// snapshot intervals.
struct Store {
  // The process id keeps test programs running side by side apart; within one process the name has
  // to do that, because the folder is wiped first. A left-over file would bring old checksums into
  // the test.
  explicit Store(const std::string& name, config::BrokerName intervals = {}) {
    dir = std::filesystem::temp_directory_path() /
          ("vmwp-broadcast-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto cfg = std::make_shared<config::Config>();
    cfg->SnapshotInterval = intervals;
    holder->ReplaceConfig(cfg);
    const std::string configPath = (dir / config::kConfigFileName).string();
    // The path is captured by value: configPath is a local and is gone if the handler asks for it
    // later. log and holder are ready here because default initialisers run before the constructor
    // body.
    handler = checksum::NewHandler(config::NewCfgService([configPath] { return configPath; }), log,
                                   holder);
  }
  // The body runs before the members are destroyed, so the folder goes while this Store's handler
  // member still exists. A copy of a Store would remove the folder under the first one, so pass it
  // by reference.
  ~Store() { std::filesystem::remove_all(dir); }
  std::string File() const { return (dir / config::kChecksumFileName).string(); }

  std::filesystem::path dir;
  std::shared_ptr<logger::Log> log = logger::Get();
  std::shared_ptr<config::sConfig> holder = std::make_shared<config::sConfig>();
  std::shared_ptr<checksum::ChecksumServ> handler;
};

}  // namespace vmwp::broadcast::testing
