// The standing sessions shared by the clients of one endpoint and
// credentials: one login for many holders, a new one once the last holder
// let go or the server forgot the session.
#include "vmware/standing_sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vmwp::vmware {
namespace {

// Stands in for the login and counts each attempt before it sleeps. The openers keep a pointer to
// this object, so it must outlive them; the tests declare it ahead of the sessions.
struct Counting {
  std::atomic<int> opened{0};
  std::chrono::milliseconds openTime{0};
  StandingSessions::Opener opener() {
    return [this]() -> runtime::Result<std::shared_ptr<vim::Session>> {
      ++opened;
      std::this_thread::sleep_for(openTime);
      // Each call makes a new object, so comparing pointers tells one login from another.
      return std::make_shared<vim::Session>(nullptr, "7.0");
    };
  }
};

TEST(EndpointKeyTest, VCenterAndCredentialsMakeTheKey) {
  model::Host a;
  a.Address = "10.0.0.1";
  a.VCenterIP = "vc";
  a.Username = "u";
  a.Password = "p";
  model::Host b = a;
  b.Address = "10.0.0.2";
  EXPECT_EQ(EndpointKey(a), EndpointKey(b)) << "hosts of one vCenter";
  // One field changes at a time, for instance "vc" to "vcx", so a field left out of the key shows
  // up by itself.
  for (auto change : {&model::Host::VCenterIP, &model::Host::Username, &model::Host::Password}) {
    model::Host c = a;
    c.*change += "x";
    EXPECT_NE(EndpointKey(a), EndpointKey(c));
  }
  model::Host direct = a;
  // Without a vCenter the address becomes part of the key, though it made no difference above.
  direct.VCenterIP.clear();
  model::Host other = direct;
  other.Address = "10.0.0.2";
  EXPECT_NE(EndpointKey(direct), EndpointKey(other)) << "direct hosts are their own endpoints";
}

TEST(StandingSessionsTest, HoldersOfOneKeyShareAndTheSessionIsKeptForTheirReplacements) {
  Counting c;
  StandingSessions sessions([](const vim::Session&) { return true; });
  auto first = sessions.Acquire("vc", c.opener());
  auto second = sessions.Acquire("vc", c.opener());
  auto other = sessions.Acquire("other", c.opener());
  ASSERT_TRUE(first.ok() && second.ok() && other.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*first, *other);
  EXPECT_EQ(c.opened, 2);

  // The weak pointer watches without holding. Once both results are overwritten with errors, only
  // the sessions object can be keeping the session alive.
  std::weak_ptr<vim::Session> watched = *first;
  first = runtime::Error::New("dropped");
  second = runtime::Error::New("dropped");
  EXPECT_FALSE(watched.expired()) << "kept for the clients that replace these";
  auto replacement = sessions.Acquire("vc", c.opener());
  ASSERT_TRUE(replacement.ok());
  EXPECT_EQ(replacement->get(), watched.lock().get());
  EXPECT_EQ(c.opened, 2) << "no new login for a rebuild";
}

TEST(StandingSessionsTest, AnExpiredSessionIsNotHandedOutAgain) {
  Counting c;
  StandingSessions sessions([](const vim::Session&) { return true; });
  auto old = sessions.Acquire("vc", c.opener());
  ASSERT_TRUE(old.ok());
  // The old result is still held here, so the new session cannot land at the same address and look
  // equal by chance.
  sessions.Expired(old->get());
  auto fresh = sessions.Acquire("vc", c.opener());
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(*fresh, *old);
  EXPECT_EQ(c.opened, 2);
  EXPECT_EQ(*sessions.Acquire("vc", c.opener()), *fresh) << "its replacement is shared";
  EXPECT_EQ(c.opened, 2);
}

TEST(StandingSessionsTest, ASessionReusedAfterAPauseIsCheckedFirst) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "the server knows it" : "the server forgot it");
    Counting c;
    std::atomic<int> checks{0};
    StandingSessions sessions(
        [&](const vim::Session&) {
          ++checks;
          // With a pause of zero every reuse counts as late. The first Acquire opens without a
          // check and the second checks once: a known session is handed out again, a forgotten one
          // costs a second login.
          return known;
        },
        std::chrono::nanoseconds(0));
    auto first = sessions.Acquire("vc", c.opener());
    auto again = sessions.Acquire("vc", c.opener());
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(*again == *first, known);
    EXPECT_EQ(c.opened, known ? 1 : 2);
  }
}

TEST(StandingSessionsTest, HoldersAskingAtOnceLogInOnce) {
  Counting c;
  // The slow login keeps the first asker busy while the others arrive, so they meet a login in
  // progress and not a finished session.
  c.openTime = std::chrono::milliseconds(200);
  StandingSessions sessions([](const vim::Session&) { return true; });
  // Sized before the threads start, so each writes its own element and nothing reallocates; the
  // results are read only after every join.
  std::vector<std::shared_ptr<vim::Session>> got(8);
  std::vector<std::thread> askers;
  for (size_t i = 0; i < got.size(); ++i) {
    askers.emplace_back([&, i] { got[i] = *sessions.Acquire("vc", c.opener()); });
  }
  for (auto& t : askers) t.join();
  EXPECT_EQ(c.opened, 1);
  for (const auto& s : got) EXPECT_EQ(s, got[0]);
}

}  // namespace
}  // namespace vmwp::vmware
