// Test doubles for the metrics facade: a vSphere metrics service whose
// answers are set per configured address, a collector that records what it
// was handed, and a clock that reads a set time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "clock/fixed_clock.h"
#include "model/host.h"
#include "runtime/select.h"
#include "vim/fault.h"
#include "vim/session.h"
#include "vmware/metrics.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::hosts::testing {

// A host system with the given management addresses (none: no network
// information at all).
inline vim::types::HostSystem System(std::string id, std::vector<std::string> addresses) {
  // With no addresses, config stays unset, so code under test meets a host whose optional is empty
  // rather than one with an empty NIC list.
  vim::types::HostSystem hs;
  hs.self = {"HostSystem", std::move(id)};
  if (addresses.empty()) return hs;
  hs.config.emplace().network.emplace();
  for (auto& a : addresses) {
    vim::types::HostVirtualNic nic;
    nic.portgroup = "Management Network";
    nic.spec.ip.emplace().ipAddress = std::move(a);
    hs.config->network->vnic.push_back(std::move(nic));
  }
  return hs;
}

// What the fake service answers for one configured address.
struct Endpoint {
  runtime::Result<std::string> version = std::string("7.0.3.0");
  runtime::Error loginError;
  std::chrono::milliseconds loginTime{0};
  // When set, a login waits until this context ends (or the call's own).
  std::optional<runtime::Context> loginHeldUntil;
  runtime::Result<std::vector<vim::types::HostSystem>> systems =
      std::vector<vim::types::HostSystem>{};
  runtime::Result<std::vector<vim::types::Datastore>> datastores =
      std::vector<vim::types::Datastore>{};
  runtime::Result<std::vector<vmware::Event>> events = std::vector<vmware::Event>{};
  // The server's clock; unreadable unless set.
  runtime::Result<std::chrono::system_clock::time_point> serverTime =
      runtime::Error::New("not asked of this fake");
  runtime::Result<std::vector<vim::perf::EntityMetric>> samples =
      std::vector<vim::perf::EntityMetric>{};
  // The first this many sessions of the endpoint are lost on the server:
  // their host-system reads answer NotAuthenticated.
  int lostSessions = 0;
};

class FakeVSphere final : public vmware::Metrics {
 public:
  std::map<std::string, Endpoint> endpoints;  // by model::Host::Address

  // What was asked, in order.
  struct Calls {
    std::vector<std::vector<std::string>> paths;
    std::vector<vim::events::EventFilterSpec> eventFilters;
    std::vector<std::vector<vim::ManagedObjectReference>> perfEntities;
    // Held weakly so that the fake does not prolong a session's life; a test can see by expiry
    // that its users let it go.
    std::vector<std::weak_ptr<vim::Session>> sessions;
  };
  Calls calls() const {
    std::lock_guard lock(m_);
    return calls_;
  }
  // The most logins that were under way at the same time.
  int maxLoggingIn() const {
    std::lock_guard lock(m_);
    return maxLoggingIn_;
  }
  // The logins under way now.
  int loggingIn() const {
    std::lock_guard lock(m_);
    return loggingIn_;
  }

  runtime::Result<std::string> APIVersion(const model::Host& host) const override {
    ++versionChecks;
    return at(host.Address).version;
  }
  mutable std::atomic<int> versionChecks{0};
  runtime::Result<std::vector<vim::types::Datastore>> CollectDatastores(
      const runtime::Context&, const vim::Session& session,
      const vim::types::HostSystem&) const override {
    return at(addressOf(session)).datastores;
  }
  runtime::Result<std::vector<vmware::Event>> CollectEvents(
      const runtime::Context&, const vim::Session& session,
      const vim::events::EventFilterSpec& filter) const override {
    {
      std::lock_guard lock(m_);
      calls_.eventFilters.push_back(filter);
      mostCollecting_ = std::max(mostCollecting_, ++collecting_);
    }
    // A collector's life on the server, from its creation to its end.
    std::this_thread::sleep_for(collectorLives);
    std::lock_guard lock(m_);
    --collecting_;
    return endpoints.at(addressOfLocked(session)).events;
  }
  // How long each CollectEvents holds its collector.
  std::chrono::milliseconds collectorLives{0};
  // The most CollectEvents that were under way at the same time.
  int mostCollecting() const {
    std::lock_guard lock(m_);
    return mostCollecting_;
  }
  runtime::Result<std::vector<vim::perf::EntityMetric>> EntitiesMetrics(
      const runtime::Context&, const vim::Session& session,
      const std::vector<vim::types::HostSystem>& hosts) const override {
    std::lock_guard lock(m_);
    std::vector<vim::ManagedObjectReference> refs;
    for (const auto& h : hosts) refs.push_back(h.self);
    calls_.perfEntities.push_back(refs);
    return endpoints.at(addressOfLocked(session)).samples;
  }
  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context&, const vim::Session& session, const model::Host&,
      const std::vector<std::string>& paths) const override {
    std::lock_guard lock(m_);
    calls_.paths.push_back(paths);
    const Endpoint& e = endpoints.at(addressOfLocked(session));
    if (ordinals_.at(&session) < e.lostSessions) {
      return vim::MakeFault("ServerFaultCode", std::string(vim::kNotAuthenticatedText),
                            "NotAuthenticated");
    }
    return e.systems;
  }
  runtime::Result<std::chrono::system_clock::time_point> ServerTime(
      const runtime::Context&, const vim::Session& session) const override {
    std::lock_guard lock(m_);
    return endpoints.at(addressOfLocked(session)).serverTime;
  }
  // What MaxEventCollectors answers for every session.
  runtime::Result<int> maxCollectors = runtime::Error::New("not asked of this fake");
  mutable std::atomic<int> maxCollectorsAsked{0};
  runtime::Result<int> MaxEventCollectors(const runtime::Context&,
                                          const vim::Session&) const override {
    ++maxCollectorsAsked;
    return maxCollectors;
  }
  runtime::Result<std::shared_ptr<vim::Session>> NewClient(const runtime::Context& ctx,
                                                           const model::Host& host) const override {
    const Endpoint& e = at(host.Address);
    {
      std::lock_guard lock(m_);
      maxLoggingIn_ = std::max(maxLoggingIn_, ++loggingIn_);
    }
    std::this_thread::sleep_for(e.loginTime);
    if (e.loginHeldUntil) {
      runtime::Select().Done(*e.loginHeldUntil, [] {}).Done(ctx, [] {}).Wait();
    }
    {
      std::lock_guard lock(m_);
      --loggingIn_;
    }
    if (ctx.Done()) return ctx.Err();
    if (e.loginError) return e.loginError;
    auto session = std::make_shared<vim::Session>(nullptr, "7.0");
    std::lock_guard lock(m_);
    owners_[session.get()] = host.Address;
    ordinals_[session.get()] = logins_[host.Address]++;
    calls_.sessions.push_back(session);
    return session;
  }
  std::map<std::string, vmware::PerformanceSetter> PerformanceMetricsMap(
      double version) const override {
    return vmware::PerformanceMetricsMap(version);
  }
  runtime::Result<std::map<std::string, std::string>> ValidateCredential(
      const vmware::Credential&) const override {
    return runtime::Error::New("not used");
  }

 private:
  const Endpoint& at(const std::string& address) const {
    std::lock_guard lock(m_);
    return endpoints.at(address);
  }
  std::string addressOf(const vim::Session& s) const {
    std::lock_guard lock(m_);
    return addressOfLocked(s);
  }
  // The caller must hold m_.
  std::string addressOfLocked(const vim::Session& s) const { return owners_.at(&s); }

  mutable std::mutex m_;
  mutable std::map<const vim::Session*, std::string> owners_;
  // Each session's place among its endpoint's logins, and the logins.
  mutable std::map<const vim::Session*, int> ordinals_;
  mutable std::map<std::string, int> logins_;
  mutable Calls calls_;
  mutable int loggingIn_ = 0, maxLoggingIn_ = 0;
  mutable int collecting_ = 0, mostCollecting_ = 0;
};

// Records each SetAttribute and answers GetData with the host's address.
class FakeCollector final : public vmware::NonVirtualizationMetrics {
 public:
  struct Seen {
    std::string address;
    vim::ManagedObjectReference system;
    size_t perfEntries = 0;
  };
  std::vector<Seen> seen;
  bool keepSession = false;

  model::Payload GetData(const std::string& tx) override {
    model::Payload p;
    // Answers for the latest SetAttribute, which must have run at least once: back() on an empty
    // vector is undefined.
    p.json = "{\"tx\":\"" + tx + "\",\"ip\":\"" + seen.back().address + "\"}";
    return p;
  }
  void SetAttribute(const runtime::Context&, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hs,
                    const model::PerformanceCounterConfig& perf) override {
    // Keeps only the most recent session alive, as each call replaces the one before; otherwise
    // this collector's share ends with the call.
    if (keepSession) kept_ = std::move(session);
    seen.push_back({host.Address, hs.self, perf.PerformancePaths.size()});
  }

 private:
  std::shared_ptr<vim::Session> kept_;
};

}  // namespace vmwp::hosts::testing
