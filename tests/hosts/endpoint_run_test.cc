// What the hosts of one run share: the session of each endpoint and
// credentials, kept by the endpoints across runs, one read of the host
// index per endpoint, and the choice of each host's host systems from that
// index.
#include "hosts/endpoint_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "metrics_fakes.h"
#include "runtime/task.h"
#include "support/unused_vsphere.h"
#include "vim/fault.h"
#include "vmware/endpoint.h"
#include "vmware/host_index.h"
#include "vmware/host_names.h"

namespace vmwp::hosts {
namespace {

using testing::System;

// Counts logins and index reads; the index is `systems`' addresses.
class CountingVSphere final : public testsupport::UnusedVSphere {
 public:
  std::vector<vim::types::HostSystem> systems;
  runtime::Error loginError;
  runtime::Error indexError;
  std::chrono::milliseconds loginTime{0};
  // A read that asks for this system fails, as when it went from the
  // server after the index was read.
  std::string gone;
  mutable std::atomic<int> logins{0}, indexReads{0}, systemReads{0};

  runtime::Result<std::shared_ptr<vim::Session>> NewClient(const runtime::Context&,
                                                           const model::Host&) const override {
    ++logins;
    std::this_thread::sleep_for(loginTime);
    if (loginError) return loginError;
    return std::make_shared<vim::Session>(nullptr, "7.0");
  }
  runtime::Result<vmware::HostIndex> IndexHostSystems(const runtime::Context&,
                                                      const vim::Session&) const override {
    ++indexReads;
    if (indexError) return indexError;
    vmware::HostIndex index;
    index.vcenter = true;
    for (const auto& hs : systems) index.systems.push_back(vmware::IndexEntry(hs));
    return index;
  }
  runtime::Result<std::vector<vim::types::HostSystem>> PickedHostSystems(
      const runtime::Context&, const vim::Session&, const vmware::HostIndex&, const model::Host&,
      const std::vector<vim::ManagedObjectReference>& picked,
      const std::vector<std::string>&) const override {
    ++systemReads;
    std::vector<vim::types::HostSystem> out;
    for (const auto& ref : picked) {
      if (ref.value == gone) return runtime::Error::New("ServerFaultCode: " + gone + " is gone");
      for (const auto& hs : systems) {
        if (hs.self == ref) out.push_back(hs);
      }
    }
    return out;
  }
};

model::Host Managed(std::string address, std::string vcenter, std::string user = "u",
                    std::string password = "p") {
  model::Host h;
  h.Address = std::move(address);
  h.VCenterIP = std::move(vcenter);
  h.Username = std::move(user);
  h.Password = std::move(password);
  return h;
}

const runtime::Context kCtx = runtime::Context::Background();

TEST(EndpointRunTest, HostsOfOneEndpointAndCredentialsShareASession) {
  auto vm = std::make_shared<CountingVSphere>();
  EndpointRun run(vm);
  const std::vector<model::Host> hosts = {Managed("10.0.0.1", "vc1"),
                                          Managed("10.0.0.2", "vc1"),
                                          Managed("10.0.0.3", "vc1", "other"),
                                          Managed("10.0.0.4", "vc1", "u", "q"),
                                          Managed("10.0.0.5", "vc2"),
                                          Managed("10.0.0.6", ""),
                                          Managed("10.0.0.7", "")};
  std::vector<std::shared_ptr<vim::Session>> got;
  for (const auto& h : hosts) {
    auto s = run.Session(kCtx, h);
    ASSERT_TRUE(s.ok()) << s.error().Text();
    got.push_back(*s);
  }
  EXPECT_EQ(vm->logins, 6) << "one per endpoint and credentials";
  EXPECT_EQ(got[0], got[1]);
  for (size_t i = 2; i < got.size(); ++i) EXPECT_NE(got[0], got[i]) << hosts[i].Address;
  EXPECT_NE(got[5], got[6]) << "direct hosts are endpoints of their own";
}

TEST(EndpointRunTest, HostsAskingAtOnceShareOneLoginAndItsFailureEachNamedForItself) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing login" : "good login");
    auto vm = std::make_shared<CountingVSphere>();
    vm->loginTime = std::chrono::milliseconds(200);
    if (fails) vm->loginError = runtime::Error::New("ServerFaultCode: Cannot complete login");
    EndpointRun run(vm);
    std::vector<std::optional<runtime::Result<std::shared_ptr<vim::Session>>>> got(8);
    std::vector<std::thread> askers;
    for (size_t i = 0; i < got.size(); ++i) {
      askers.emplace_back(
          [&, i] { got[i] = run.Session(kCtx, Managed("10.0.0." + std::to_string(i), "vc")); });
    }
    for (auto& t : askers) t.join();
    EXPECT_EQ(vm->logins, 1);
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& g = got[i];
      ASSERT_EQ(g->ok(), !fails);
      if (fails) {
        // Each host's error names that host, not the one that logged in.
        EXPECT_EQ(g->error().Text(), "failed to create vmware client for host with IP : 10.0.0." +
                                         std::to_string(i) +
                                         " vcenterIP vc, error is ServerFaultCode: Cannot "
                                         "complete login");
      } else {
        EXPECT_EQ(g->value(), got[0]->value());
      }
    }
  }
}

// Runs of every kind, at the same time or one after the other, share the
// endpoint's login: the endpoint keeps it when the runs end.
TEST(EndpointRunTest, RunsOfEveryKindShareTheEndpointsLoginAcrossRuns) {
  auto vm = std::make_shared<CountingVSphere>();
  auto endpoints = std::make_shared<vmware::Endpoints>(SessionsOf(vm), nullptr);
  std::shared_ptr<vim::Session> first;
  {
    EndpointRun services(vm, endpoints);
    EndpointRun events(vm, endpoints);
    auto a = services.Session(kCtx, Managed("10.0.0.1", "vc"));
    auto b = events.Session(kCtx, Managed("10.0.0.2", "vc"));
    auto other = events.Session(kCtx, Managed("10.0.0.3", "vc2"));
    ASSERT_TRUE(a.ok() && b.ok() && other.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *other);
    EXPECT_EQ(vm->logins, 2) << "one per endpoint, whatever the kinds";
    first = *a;
  }
  for (int later = 0; later < 5; ++later) {
    EndpointRun run(vm, endpoints);
    auto c = run.Session(kCtx, Managed("10.0.0.1", "vc"));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(*c, first);
  }
  EXPECT_EQ(vm->logins, 2) << "later runs log in no more";
}

// A host that met its session lost makes the endpoint log in anew, once for
// every host of the run and every later run.
TEST(EndpointRunTest, ALostSessionIsLoggedInAnewOnceAndTheHostTriedOnceMore) {
  auto vm = std::make_shared<CountingVSphere>();
  auto endpoints = std::make_shared<vmware::Endpoints>(SessionsOf(vm), nullptr);
  EndpointRun run(vm, endpoints);
  const model::Host a = Managed("10.0.0.1", "vc");
  const model::Host b = Managed("10.0.0.2", "vc");
  auto lost = run.Session(kCtx, a);
  ASSERT_TRUE(lost.ok());
  ASSERT_EQ(*run.Session(kCtx, b), *lost) << "b met the same session";
  int tries = 0;
  runtime::Result<int> got = RetryOnLostSession<int>(run, a, [&]() -> runtime::Result<int> {
    auto s = run.Session(kCtx, a);
    if (!s.ok()) return s.error();
    ++tries;
    if (*s == *lost) {
      return vim::MakeFault("ServerFaultCode", std::string(vim::kNotAuthenticatedText),
                            "NotAuthenticated");
    }
    return 7;
  });
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, 7);
  EXPECT_EQ(tries, 2);
  run.Lost(b);  // another host's late report of the same loss
  auto other = run.Session(kCtx, b);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(vm->logins, 2);
  EndpointRun next(vm, endpoints);
  EXPECT_EQ(*next.Session(kCtx, a), *other);
  EXPECT_EQ(vm->logins, 2);

  // Any other failure is the host's, without a second try.
  tries = 0;
  got = RetryOnLostSession<int>(run, a, [&]() -> runtime::Result<int> {
    ++tries;
    return runtime::Error::New("ServerFaultCode: something else");
  });
  EXPECT_FALSE(got.ok());
  EXPECT_EQ(tries, 1);
}

// Refused credentials: one failed login for every host and run of the
// endpoint while it backs off, each host told at once.
TEST(EndpointRunTest, RefusedCredentialsCostOneLoginForEveryHostAndRun) {
  auto vm = std::make_shared<CountingVSphere>();
  vm->loginError = vim::MakeFault("ServerFaultCode", "Cannot complete login", "InvalidLogin");
  auto endpoints = std::make_shared<vmware::Endpoints>(SessionsOf(vm), nullptr);
  for (int r = 0; r < 4; ++r) {
    EndpointRun run(vm, endpoints);
    for (int i = 1; i <= 5; ++i) {
      const model::Host h = Managed("10.0.0." + std::to_string(i), "vc");
      auto s = run.Session(kCtx, h);
      ASSERT_FALSE(s.ok());
      EXPECT_TRUE(vmware::IsEndpointError(s.error()));
      EXPECT_EQ(
          s.error().Text().rfind("failed to create vmware client for host with IP : " + h.Address +
                                     " vcenterIP vc, error is vCenter vc "
                                     "refuses the credentials of u: ",
                                 0),
          0u)
          << s.error().Text();
    }
  }
  EXPECT_EQ(vm->logins, 1);
}

// An endpoint that does not answer fails the run's remaining hosts at once.
TEST(EndpointRunTest, AnEndpointThatDoesNotAnswerFailsTheRemainingHostsAtOnce) {
  auto vm = std::make_shared<CountingVSphere>();
  vm->loginTime = std::chrono::milliseconds(100);
  vm->loginError = vim::NoAnswerError("Post \"https://vc/sdk\": Connection timed out");
  auto endpoints = std::make_shared<vmware::Endpoints>(SessionsOf(vm), nullptr);
  const auto began = std::chrono::steady_clock::now();
  for (int r = 0; r < 3; ++r) {
    EndpointRun run(vm, endpoints);
    for (int i = 1; i <= 20; ++i) {
      auto s = run.Session(kCtx, Managed("10.0.0." + std::to_string(i), "vc"));
      ASSERT_FALSE(s.ok());
      EXPECT_TRUE(vmware::IsEndpointError(s.error())) << s.error().Text();
    }
  }
  EXPECT_EQ(vm->logins, 1) << "one host waited for it; the others failed at once";
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
}

TEST(EndpointRunTest, OneIndexReadPerEndpointPicksEachHost) {
  auto vm = std::make_shared<CountingVSphere>();
  vm->systems = {System("h1", {"10.0.0.1"}), System("h2", {"10.0.0.2", "10.0.0.9"}),
                 System("h3", {}), System("h4", {"10.0.0.2"})};
  EndpointRun run(vm);
  struct Case {
    std::string address;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{{"10.0.0.1", {"h1"}},
                                         {"10.0.0.2", {"h2", "h4"}},
                                         {"10.0.0.9", {"h2"}},
                                         {"10.0.0.3", {}}}) {
    const model::Host h = Managed(c.address, "vc");
    auto session = run.Session(kCtx, h);
    ASSERT_TRUE(session.ok());
    auto got = run.HostSystems(kCtx, h, **session, {"config"});
    ASSERT_TRUE(got.ok()) << got.error().Text();
    std::vector<std::string> ids;
    for (const auto& hs : *got) ids.push_back(hs.self.value);
    EXPECT_EQ(ids, c.want) << c.address;
  }
  EXPECT_EQ(vm->logins, 1);
  EXPECT_EQ(vm->indexReads, 1);

  // A failed read of the index fails every host of the endpoint in that
  // run, read once.
  vm->indexError = runtime::Error::New("ServerFaultCode: busy");
  EndpointRun failing(vm);
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    auto session = failing.Session(kCtx, Managed(address, "vc"));
    auto got = failing.HostSystems(kCtx, Managed(address, "vc"), **session, {"config"});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "ServerFaultCode: busy");
  }
  EXPECT_EQ(vm->indexReads, 2);
}

// The hosts of a run that it names read their host systems in groups of
// kHostsPerRead per endpoint, and each gets what it would have alone, in
// the same order, whichever order the hosts come in and however many at
// once.
TEST(EndpointRunTest, HostsOfARunReadTheirSystemsTogether) {
  auto vm = std::make_shared<CountingVSphere>();
  auto hosts = std::make_shared<std::vector<model::Host>>();
  for (int i = 1; i <= 40; ++i) {
    const std::string address = "10.0.0." + std::to_string(i);
    vm->systems.push_back(System("host-" + std::to_string(i), {address}));
    hosts->push_back(Managed(address, "vc"));
  }
  // Two systems of one address, and a host with none; a host of another
  // vCenter in between.
  vm->systems.push_back(System("host-41", {"10.0.0.7"}));
  hosts->push_back(Managed("10.0.0.99", "vc"));
  hosts->insert(hosts->begin() + 3, Managed("10.0.0.5", "vc2"));

  const auto collect = [&](std::shared_ptr<const std::vector<model::Host>> named,
                           std::size_t workers) {
    vm->systemReads = 0;
    EndpointRun run(vm, nullptr, named);
    std::vector<std::vector<std::string>> got(hosts->size());
    runtime::ForEachBounded(hosts->size(), workers, [&](std::size_t i) {
      const model::Host& h = (*hosts)[i];
      auto session = run.Session(kCtx, h);
      ASSERT_TRUE(session.ok());
      auto systems = run.HostSystems(kCtx, h, **session, {"config"});
      ASSERT_TRUE(systems.ok()) << systems.error().Text();
      for (const auto& hs : *systems) got[i].push_back(hs.self.value);
    });
    return got;
  };
  const auto alone = collect(nullptr, 1);
  EXPECT_EQ(vm->systemReads, 42) << "one read per host without the run's list";
  EXPECT_EQ(alone[7], (std::vector<std::string>{"host-7", "host-41"}));
  EXPECT_TRUE(alone.back().empty());
  for (const std::size_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    EXPECT_EQ(collect(hosts, workers), alone);
    // 41 hosts of vc in groups of 16, and the host of vc2.
    EXPECT_EQ(vm->systemReads, 4);
  }
}

// A system gone from the server fails the group's one read; then every
// host reads its own, and only the host whose system went fails.
TEST(EndpointRunTest, AGroupReadThatFailsLeavesEachHostItsOwnRead) {
  auto vm = std::make_shared<CountingVSphere>();
  auto hosts = std::make_shared<std::vector<model::Host>>();
  for (int i = 1; i <= 5; ++i) {
    const std::string address = "10.0.0." + std::to_string(i);
    vm->systems.push_back(System("host-" + std::to_string(i), {address}));
    hosts->push_back(Managed(address, "vc"));
  }
  vm->gone = "host-3";
  EndpointRun run(vm, nullptr, hosts);
  for (const model::Host& h : *hosts) {
    auto session = run.Session(kCtx, h);
    ASSERT_TRUE(session.ok());
    auto systems = run.HostSystems(kCtx, h, **session, {"config"});
    if (h.Address == "10.0.0.3") {
      ASSERT_FALSE(systems.ok());
      EXPECT_EQ(systems.error().Text(), "ServerFaultCode: host-3 is gone");
      continue;
    }
    ASSERT_TRUE(systems.ok()) << h.Address << ": " << systems.error().Text();
    ASSERT_EQ(systems->size(), 1u);
    EXPECT_EQ(vmware::GetNameByIPs(systems->front()), h.Address);
  }
}

}  // namespace
}  // namespace vmwp::hosts
