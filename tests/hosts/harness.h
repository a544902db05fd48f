// A hosts service built on the test doubles of fakes.h, with the queues a
// bootstrap would give it. Ends the service's context on destruction and
// checks that every task it started has ended.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hosts/fakes.h"
#include "hosts/service.h"
#include "runtime/task.h"

namespace vmwp::hosts::testing {

struct Harness {
  explicit Harness(config::Config cfg = Defaults(), HeartbeatLimits heartbeats = {}) {
    auto [c, cancel] = runtime::WithCancel(runtime::Context::Background());
    ctx = c;
    stop = cancel;
    Collaborators collab;
    collab.cfg = std::make_shared<const config::Config>(std::move(cfg));
    collab.log = log.log();
    collab.agentClient = agent;
    collab.webfunctionSer = web;
    collab.newClientService = clients;
    collab.endpoints = endpoints;
    collab.registerFactory = registrations;
    collab.deregisterService = registrations;
    collab.clock = clock;
    collab.releaseClient = [this](std::shared_ptr<vmware::Client> c) {
      std::lock_guard lock(releasedMu);
      released.push_back(std::move(c));
    };
    collab.heartbeatLimits = heartbeats;
    svc = service::Make(ctx, reload, reconnect, event, std::move(collab));
  }

  ~Harness() {
    stop();
    svc.reset();
    EXPECT_TRUE(runtime::WaitTasksFor(std::chrono::seconds(10))) << "tasks left running";
  }

  static config::Config Defaults() {
    config::Config cfg;
    cfg.EnableRealTimeEvent = false;
    return cfg;
  }

  // Takes the values of the reconnect queue, as the listener would, for a
  // service that was not started.
  void DrainReconnect() {
    runtime::Go([q = reconnect, ctx = ctx] {
      while (q.Recv(ctx)) {
      }
    });
  }

  std::vector<std::string> ManagedAddresses() const {
    std::vector<std::string> out;
    for (const auto& [uuid, data] : svc->GetAllHosts())
      out.push_back(data.HostInformation.HostIPAddress);
    return out;
  }
  int Released() {
    std::lock_guard lock(releasedMu);
    return static_cast<int>(released.size());
  }

  runtime::Context ctx;
  runtime::CancelFunc stop;
  CapturedLog log;
  std::shared_ptr<Fleet> fleet = std::make_shared<Fleet>();
  std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
  std::shared_ptr<FakeWebFunction> web = std::make_shared<FakeWebFunction>();
  std::shared_ptr<FakeClientService> clients = std::make_shared<FakeClientService>(fleet);
  std::shared_ptr<FakeRegistration> registrations = std::make_shared<FakeRegistration>();
  std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>();
  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  std::shared_ptr<vmware::Endpoints> endpoints =
      std::make_shared<vmware::Endpoints>(sessions, log.log());
  std::mutex releasedMu;
  std::vector<std::shared_ptr<vmware::Client>> released;
  runtime::Chan<bool> reload{std::size_t{0}};
  runtime::Chan<bool> reconnect{std::size_t{0}};
  runtime::Chan<bool> event{std::size_t{0}};
  std::shared_ptr<service> svc;
};

}  // namespace vmwp::hosts::testing
