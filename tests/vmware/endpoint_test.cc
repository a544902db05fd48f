// The endpoint as the one owner of its sessions: logins counted in a fake
// session source, for many users at once, a lost session, refused
// credentials, an endpoint that stops answering, and its close.
#include "vmware/endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "logger/log_capture.h"
#include "vim/fault.h"
#include "vim/transport.h"

namespace vmwp::vmware {
namespace {

using namespace std::chrono_literals;
using State = EndpointHealth::State;

// Logins, checks and logouts as a server would answer them, counted.
class FakeSource final : public SessionSource {
 public:
  // Counts the login before it sleeps, and sleeps without the lock, so that logins may overlap and
  // other calls on the source can go on meanwhile. Whether it fails is decided after the sleep,
  // from loginError as it stands then.
  runtime::Result<std::shared_ptr<vim::Session>> Login(const runtime::Context&,
                                                       const model::Host&) const override {
    ++logins;
    std::this_thread::sleep_for(loginTime);
    std::lock_guard lock(mu);
    if (loginError) {
      ++failedLogins;
      return loginError;
    }
    auto s = std::make_shared<vim::Session>(nullptr, "7.0");
    // Keeps a reference to each session handed out, so no address is used twice and the tests can
    // tell sessions apart by pointer.
    sessions.push_back(s);
    return s;
  }
  // Answers with whatever `active` holds: true for a live session, false for one the server
  // forgot, or an error for a server that cannot be reached.
  runtime::Result<bool> Active(const runtime::Context&, const vim::Session&) const override {
    ++checks;
    std::lock_guard lock(mu);
    return active;
  }
  runtime::Error Logout(const runtime::Context&, const vim::Session& s) const override {
    std::lock_guard lock(mu);
    // Notes the session's address and the calling thread, by which the close test shows where the
    // logouts ran.
    logouts.push_back({&s, std::this_thread::get_id()});
    return {};
  }

  // Makes later logins fail with `err`; an empty error lets them succeed again.
  void Fail(runtime::Error err) {
    std::lock_guard lock(mu);
    loginError = std::move(err);
  }

  // Atomic, because the tests read the counts without taking mu; mutable, because the overrides
  // that count are const.
  mutable std::atomic<int> logins{0};
  mutable std::atomic<int> checks{0};
  // Not guarded by mu: set it only while no login is running, as the tests do before starting
  // threads or after joining them.
  std::chrono::milliseconds loginTime{0};
  mutable std::mutex mu;  // guards what follows
  mutable int failedLogins = 0;
  runtime::Error loginError;
  runtime::Result<bool> active = true;
  mutable std::vector<std::shared_ptr<vim::Session>> sessions;
  // The pointer serves for comparison alone; `sessions` is what keeps the object alive.
  struct LoggedOut {
    const vim::Session* session;
    std::thread::id thread;
  };
  mutable std::vector<LoggedOut> logouts;
};

// Hosts made here differ in address but share vCenter, user and password, so they all belong to
// one endpoint. Clearing VCenterIP turns one into a direct host.
model::Host Managed(const std::string& address) {
  model::Host h;
  h.Address = address;
  h.VCenterIP = "10.0.0.100";
  h.Username = "monitor";
  h.Password = "secret";
  return h;
}

// The fault type "InvalidLogin" tells refused credentials from an endpoint that does not answer.
runtime::Error Refused() {
  return vim::MakeFault("ServerFaultCode",
                        "Cannot complete login due to an incorrect user name or password.",
                        "InvalidLogin");
}

class EndpointTest : public ::testing::Test {
 protected:
  std::shared_ptr<Endpoint> Open(EndpointOptions options = {}) {
    return std::make_shared<Endpoint>(EndpointId::Of(Managed("10.0.0.1")), source_, log_.log,
                                      options);
  }
  // `users` callers at once, each asking for the shared session.
  std::vector<runtime::Result<std::shared_ptr<vim::Session>>> AllAtOnce(Endpoint& e, int users) {
    // Sized up front, so each thread writes an element of its own and needs no lock. An element
    // left unwritten holds the "not asked" error and fails the caller's check.
    std::vector<runtime::Result<std::shared_ptr<vim::Session>>> got(
        users, runtime::Error::New("not asked"));
    std::vector<std::thread> threads;
    for (int i = 0; i < users; ++i) {
      threads.emplace_back([&, i] {
        got[i] =
            e.Session(runtime::Context::Background(), Managed("10.0.0." + std::to_string(i + 1)));
      });
    }
    for (std::thread& t : threads) t.join();
    return got;
  }

  // Shared with the endpoint, so its counts can still be read after the endpoint is gone.
  std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
  logger::testing::CapturedLog log_ = logger::testing::CaptureLog("endpoint-test");
};

TEST(EndpointIdTest, VCenterAndCredentialsMakeTheEndpoint) {
  model::Host a = Managed("10.0.0.1");
  model::Host b = Managed("10.0.0.2");
  EXPECT_EQ(EndpointId::Of(a).Key(), EndpointId::Of(b).Key()) << "hosts of one vCenter";
  EXPECT_EQ(EndpointId::Of(a).Name(), "vCenter 10.0.0.100");
  // Each round changes one field of a fresh copy, so every one of the three fields must alter the
  // key by itself.
  for (auto change : {&model::Host::VCenterIP, &model::Host::Username, &model::Host::Password}) {
    model::Host c = a;
    c.*change += "x";
    EXPECT_NE(EndpointId::Of(a).Key(), EndpointId::Of(c).Key());
  }
  model::Host direct = a;
  // Without a vCenter the address identifies the endpoint; with one, as with a and b above, it
  // plays no part.
  direct.VCenterIP.clear();
  model::Host other = direct;
  other.Address = "10.0.0.2";
  EXPECT_NE(EndpointId::Of(direct).Key(), EndpointId::Of(other).Key())
      << "direct hosts are their own endpoints";
  EXPECT_EQ(EndpointId::Of(direct).Name(), "host 10.0.0.1");
}

TEST_F(EndpointTest, ManyUsersShareOneLoginAcrossRuns) {
  // Long enough for the other callers to arrive during the first login, so the test covers waiting
  // for a login as well as reusing its session.
  source_->loginTime = 50ms;
  std::shared_ptr<Endpoint> e = Open();
  for (int run = 0; run < 3; ++run) {
    for (const auto& got : AllAtOnce(*e, 12)) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(got->get(), source_->sessions.front().get());
    }
  }
  EXPECT_EQ(source_->logins, 1);
  EXPECT_EQ(e->Health().state, State::kLoggedIn);
  EXPECT_TRUE(source_->logouts.empty()) << "nothing is logged out while the endpoint is open";
}

TEST_F(EndpointTest, SlotsHaveSessionsOfTheirOwn) {
  std::shared_ptr<Endpoint> e = Open();
  auto shared = e->Session(runtime::Context::Background(), Managed("10.0.0.1"), kSharedSlot);
  auto listener =
      e->Session(runtime::Context::Background(), Managed("10.0.0.1"), kFirstListenerSlot);
  // Asks from another host but for the same slot: the slot selects the session, not the host.
  // Three requests for two slots thus make two logins.
  auto again = e->Session(runtime::Context::Background(), Managed("10.0.0.2"), kFirstListenerSlot);
  ASSERT_TRUE(shared.ok() && listener.ok() && again.ok());
  EXPECT_NE(shared->get(), listener->get());
  EXPECT_EQ(listener->get(), again->get());
  EXPECT_EQ(source_->logins, 2);
}

TEST_F(EndpointTest, ALostSessionIsLoggedInAnewOnceForAllItsUsers) {
  source_->loginTime = 30ms;
  std::shared_ptr<Endpoint> e = Open();
  auto first = e->Session(runtime::Context::Background(), Managed("10.0.0.1"));
  ASSERT_TRUE(first.ok());
  // Every user meets the loss, through its calls or its own report.
  for (int i = 0; i < 5; ++i) {
    // Five reports of one loss must cost a single new login, as a count of 2 at the end shows.
    e->Observed(**first, vim::MakeFault("ServerFaultCode", std::string(vim::kNotAuthenticatedText),
                                        "NotAuthenticated"));
  }
  std::vector<runtime::Result<std::shared_ptr<vim::Session>>> after = AllAtOnce(*e, 8);
  for (auto& got : after) {
    // `first` still holds the old session, so a report that names it can be told from one about
    // the new session.
    e->Lost(**first);  // late reports of the old session change nothing
    ASSERT_TRUE(got.ok());
    EXPECT_NE(got->get(), first->get());
    EXPECT_EQ(got->get(), after.front()->get());
  }
  EXPECT_EQ(source_->logins, 2);
}

TEST_F(EndpointTest, ASessionIdleForLongIsCheckedBeforeItIsHandedOut) {
  EndpointOptions o;
  // Shorter than the sleeps of 40 ms below, so both later requests find the session idle for too
  // long and ask the server first.
  o.check_idle_after = 20ms;
  std::shared_ptr<Endpoint> e = Open(o);
  auto first = e->Session(runtime::Context::Background(), Managed("10.0.0.1"));
  ASSERT_TRUE(first.ok());
  std::this_thread::sleep_for(40ms);
  auto kept = e->Session(runtime::Context::Background(), Managed("10.0.0.1"));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->get(), first->get());
  EXPECT_EQ(source_->checks, 1);
  EXPECT_EQ(source_->logins, 1);
  {
    std::lock_guard lock(source_->mu);
    // False is an answer, unlike an error: the server is there but the session is gone, so a new
    // login follows at once.
    source_->active = false;  // the server forgot it meanwhile
  }
  std::this_thread::sleep_for(40ms);
  auto renewed = e->Session(runtime::Context::Background(), Managed("10.0.0.1"));
  ASSERT_TRUE(renewed.ok());
  EXPECT_NE(renewed->get(), first->get());
  EXPECT_EQ(source_->logins, 2);
}

TEST_F(EndpointTest, RefusedCredentialsBackOffForEveryUser) {
  source_->Fail(Refused());
  std::shared_ptr<Endpoint> e = Open();
  // Taken before the first attempt, so that retryAt - before cannot come out shorter than the wait
  // itself.
  const auto before = std::chrono::system_clock::now();
  // Three rounds of ten users get thirty refusals, all from the one login that was tried.
  for (int round = 0; round < 3; ++round) {
    for (const auto& got : AllAtOnce(*e, 10)) {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(IsEndpointError(got.error()));
      EXPECT_NE(got.error().Text().find(
                    "vCenter 10.0.0.100 refuses the credentials of monitor: ServerFaultCode: "
                    "Cannot complete login due to an incorrect user name or password."),
                std::string::npos)
          << got.error().Text();
      // The message names the user and the cause but must not carry the password set in Managed.
      EXPECT_EQ(got.error().Text().find("secret"), std::string::npos);
    }
  }
  EXPECT_EQ(source_->logins, 1) << "one failed login for every user in the step";
  EndpointHealth h = e->Health();
  EXPECT_EQ(h.state, State::kRefused);
  EXPECT_EQ(vim::FaultType(h.cause), "InvalidLogin");
  EXPECT_GE(h.retryAt - before, 1min) << "the first retry waits at least a minute";
  EXPECT_EQ(log_.Count("refuses the credentials of monitor"), 1) << log_.Text();
}

TEST_F(EndpointTest, EachRefusedStepIsLongerAndSaidOnceThenARightLoginEndsIt) {
  EndpointOptions o;
  o.refused_first_backoff = 60ms;
  o.refused_backoff_factor = 2;
  o.refused_longest_backoff = 100ms;
  source_->Fail(Refused());
  std::shared_ptr<Endpoint> e = Open(o);
  std::vector<std::chrono::nanoseconds> steps;
  for (int step = 0; step < 3; ++step) {
    // Each pass covers one step: while the endpoint backs off, requests fail without a login, and
    // the count rises when the step has run out and a user's request tries again.
    const int logins = source_->logins;
    // Users keep asking until the step ends and one of them logs in.
    while (source_->logins == logins) {
      for (const auto& got : AllAtOnce(*e, 4)) EXPECT_FALSE(got.ok());
      std::this_thread::sleep_for(5ms);
    }
    // Read right after the failed login that set it, so it is the wait that now begins.
    steps.push_back(e->Health().backoff);
  }
  EXPECT_EQ(source_->logins, 3) << "one failed login per step";
  EXPECT_EQ(log_.Count("refuses the credentials of monitor"), 3) << log_.Text();
  // 60 ms, then 120 ms capped to the longest, 100 ms.
  EXPECT_EQ(steps, (std::vector<std::chrono::nanoseconds>{60ms, 100ms, 100ms}));
  source_->Fail({});
  // Longer than the longest step of 100 ms, so the next request is allowed to log in.
  std::this_thread::sleep_for(110ms);
  auto got = e->Session(runtime::Context::Background(), Managed("10.0.0.1"));
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(e->Health().state, State::kLoggedIn);
  // The count of failures survives the successful login.
  EXPECT_EQ(e->Health().failedLogins, 3);
  EXPECT_EQ(log_.Count("vCenter 10.0.0.100 accepts the credentials of monitor again"), 1)
      << log_.Text();
}

TEST_F(EndpointTest, AnEndpointThatStopsAnsweringFailsItsUsersAtOnceUntilItAnswers) {
  EndpointOptions o;
  // Must be long enough for the twenty users below to be answered before a probe falls due, or the
  // count of checks would not stay 0.
  o.probe_every = 400ms;
  std::shared_ptr<Endpoint> e = Open(o);
  auto first = e->Session(runtime::Context::Background(), Managed("10.0.0.1"));
  ASSERT_TRUE(first.ok());
  // One user's call goes unanswered; the session's report says so.
  e->Observed(**first, vim::NoAnswerError("Post \"https://10.0.0.100/sdk\": Connection timed out"));
  // Logins and checks are both made to fail, so the endpoint finds no answer whichever of them it
  // tries.
  source_->Fail(vim::NoAnswerError("Post \"https://10.0.0.100/sdk\": Connection refused"));
  {
    std::lock_guard lock(source_->mu);
    source_->active = vim::NoAnswerError("Post \"https://10.0.0.100/sdk\": Connection refused");
  }
  for (const auto& got : AllAtOnce(*e, 20)) {
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(IsEndpointError(got.error())) << got.error().Text();
    EXPECT_NE(got.error().Text().find("vCenter 10.0.0.100 does not answer"), std::string::npos);
  }
  EXPECT_EQ(source_->checks, 0) << "no user made a call";
  EXPECT_EQ(e->Health().state, State::kUnanswered);
  EXPECT_EQ(log_.Count("vCenter 10.0.0.100 does not answer"), 1) << log_.Text();

  // A probe in its time, and the endpoint is back once it answers.
  std::this_thread::sleep_for(o.probe_every + 10ms);
  // The first request after the interval makes the probe itself, fails with it, and starts the
  // next interval.
  EXPECT_FALSE(e->Session(runtime::Context::Background(), Managed("10.0.0.2")).ok());
  EXPECT_EQ(source_->checks, 1);
  {
    std::lock_guard lock(source_->mu);
    // Only the check recovers; loginError still stands. The endpoint can thus come back through
    // the session it kept, but not through a new login.
    source_->active = true;
  }
  std::this_thread::sleep_for(o.probe_every + 10ms);
  auto back = e->Session(runtime::Context::Background(), Managed("10.0.0.3"));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->get(), first->get()) << "the session outlived the outage";
  EXPECT_EQ(e->Health().state, State::kLoggedIn);
  EXPECT_EQ(source_->logins, 1);
  EXPECT_TRUE(log_.Has("vCenter 10.0.0.100 answers again")) << log_.Text();
}

TEST_F(EndpointTest, CloseLogsOutOnceOnTheClosingThread) {
  std::shared_ptr<Endpoint> e = Open();
  ASSERT_TRUE(e->Session(runtime::Context::Background(), Managed("10.0.0.1")).ok());
  ASSERT_TRUE(
      e->Session(runtime::Context::Background(), Managed("10.0.0.1"), kFirstListenerSlot).ok());
  // Closing on a thread of its own gives the logouts an id that differs from the main thread's.
  std::thread closer([&] {
    EXPECT_FALSE(e->Close(runtime::Context::Background()));
    // Closing again must neither fail nor log out a second time.
    EXPECT_FALSE(e->Close(runtime::Context::Background()));
    std::lock_guard lock(source_->mu);
    // Two, one for the shared slot and one for the listener's. An assertion that fails here leaves
    // the lambda, not the test.
    ASSERT_EQ(source_->logouts.size(), 2u) << "each session once";
    for (const auto& out : source_->logouts) EXPECT_EQ(out.thread, std::this_thread::get_id());
  });
  closer.join();
  // A closed endpoint refuses requests and does not log in again, which the count of 2 below
  // confirms.
  EXPECT_FALSE(e->Session(runtime::Context::Background(), Managed("10.0.0.1")).ok());
  EXPECT_EQ(e->Health().state, State::kClosed);
  EXPECT_EQ(source_->logins, 2);
  // Dropping the endpoint, anywhere, calls nothing.
  std::thread([e = std::move(e)]() mutable { e.reset(); }).join();
  // The last reference was dropped on another thread after the close; the count must still be the
  // two logouts that Close made.
  std::lock_guard lock(source_->mu);
  EXPECT_EQ(source_->logouts.size(), 2u);
}

// A retired slot's session is logged out, and so is one whose login the
// retirement overtook: the generation that asked for it is gone, and the
// server would keep it (and its collectors) for nobody.
TEST_F(EndpointTest, RetireLogsOutTheSlotAndALoginItOvertook) {
  std::shared_ptr<Endpoint> e = Open();
  const std::size_t slot = kFirstListenerSlot;
  ASSERT_TRUE(e->Session(runtime::Context::Background(), Managed("10.0.0.1"), slot).ok());
  EXPECT_FALSE(e->Retire(runtime::Context::Background(), slot));
  // The slot itself is gone, not just its session, until somebody asks for it again.
  EXPECT_FALSE(e->HasSlot(slot));
  {
    std::lock_guard lock(source_->mu);
    ASSERT_EQ(source_->logouts.size(), 1u);
    EXPECT_EQ(source_->logouts[0].session, source_->sessions[0].get());
  }

  // With a login of 300 ms and a retirement after 100 ms, Retire falls in the middle of the login
  // with room to spare on both sides.
  source_->loginTime = 300ms;
  // Written by the thread below, so it may be read only after the join.
  runtime::Result<std::shared_ptr<vim::Session>> late = runtime::Error::New("not asked");
  std::thread asker(
      [&] { late = e->Session(runtime::Context::Background(), Managed("10.0.0.1"), slot); });
  std::this_thread::sleep_for(100ms);  // the login is under way
  EXPECT_FALSE(e->Retire(runtime::Context::Background(), slot));
  asker.join();
  // The source did grant the login, but the caller must not get a session of a slot that was
  // retired meanwhile.
  EXPECT_FALSE(late.ok());
  EXPECT_FALSE(e->HasSlot(slot));
  {
    std::lock_guard lock(source_->mu);
    ASSERT_EQ(source_->sessions.size(), 2u);
    ASSERT_EQ(source_->logouts.size(), 2u);
    // The session granted too late is the second one made, and it is logged out by itself, apart
    // from the slot's first.
    EXPECT_EQ(source_->logouts[1].session, source_->sessions[1].get()) << "the overtaken login";
  }

  // The slot's next user logs in anew and keeps its session.
  source_->loginTime = 0ms;
  ASSERT_TRUE(e->Session(runtime::Context::Background(), Managed("10.0.0.1"), slot).ok());
  EXPECT_TRUE(e->HasSlot(slot));
  // The slot's first login, the overtaken one and this one.
  EXPECT_EQ(source_->logins, 3);
}

TEST_F(EndpointTest, ADroppedEndpointLogsNothingOut) {
  {
    std::shared_ptr<Endpoint> e = Open();
    // The scope ends without a Close, so the endpoint is destroyed with a session still logged in.
    ASSERT_TRUE(e->Session(runtime::Context::Background(), Managed("10.0.0.1")).ok());
  }
  std::lock_guard lock(source_->mu);
  EXPECT_TRUE(source_->logouts.empty()) << "left to expire on the server";
}

TEST_F(EndpointTest, TheRegistryClosesTheEndpointsThatLeaveTheHostList) {
  Endpoints registry(source_, log_.log);
  model::Host a = Managed("10.0.0.1");
  model::Host b = Managed("10.0.0.2");
  model::Host direct = Managed("10.0.0.9");
  direct.VCenterIP.clear();
  std::shared_ptr<Endpoint> vc = registry.Of(a);
  EXPECT_EQ(registry.Of(b), vc) << "one endpoint for the hosts of one vCenter";
  std::shared_ptr<Endpoint> own = registry.Of(direct);
  EXPECT_NE(own, vc);
  ASSERT_TRUE(vc->Session(runtime::Context::Background(), a).ok());
  ASSERT_TRUE(own->Session(runtime::Context::Background(), direct).ok());

  // Host a has left the list, but b names the same vCenter with the same credentials, so the
  // endpoint stays open.
  registry.Retain(runtime::Context::Background(), {b, direct});
  EXPECT_EQ(vc->Health().state, State::kLoggedIn) << "b still names the vCenter";
  registry.Retain(runtime::Context::Background(), {direct});
  EXPECT_EQ(vc->Health().state, State::kClosed);
  EXPECT_EQ(own->Health().state, State::kLoggedIn);
  {
    std::lock_guard lock(source_->mu);
    // One logout, the vCenter's: the direct host is still listed and keeps its session.
    ASSERT_EQ(source_->logouts.size(), 1u);
  }
  // `vc` still holds the closed endpoint, so an equal pointer would mean that the registry handed
  // the closed one out again.
  EXPECT_NE(registry.Of(a), vc) << "a host naming it again opens it anew";
  // The reopened vCenter and the direct host; the closed endpoint is no longer counted.
  EXPECT_EQ(registry.Health().size(), 2u);
  EXPECT_EQ(registry.HealthOf(direct).state, State::kLoggedIn);
}

}  // namespace
}  // namespace vmwp::vmware
