/*
 * Drives Select over channels, contexts, timers and defaults. A select is built by chaining cases,
 * and Wait then runs the handler of the one case that wins. The tests look at the choice among
 * ready cases, at cases that must stay quiet (a closed channel's send, a background context's
 * end), and above all at the losing cases: once a select is over, they may neither take nor
 * deliver a value. Threads play the other side of the channels where a case has to block first.
 */
#include "runtime/select.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vmwp::runtime {
namespace {

using namespace std::chrono_literals;

TEST(SelectTest, ChoosesReadyCasesWithEqualShares) {
  constexpr int kRounds = 4000;
  Chan<int> a(1), b(1), c(1);
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < kRounds; ++i) {
    // Each round drains one channel, so from the second round on only that TrySend succeeds; the
    // others find their single slot full and their result is ignored. All three channels are
    // therefore ready at every Wait.
    a.TrySend(0);
    b.TrySend(1);
    c.TrySend(2);
    Select()
        .Recv(a, [&](std::optional<int> v) { ++counts[*v]; })
        .Recv(b, [&](std::optional<int> v) { ++counts[*v]; })
        .Recv(c, [&](std::optional<int> v) { ++counts[*v]; })
        .Wait();
  }
  // Expected 1333 each, standard deviation ~30: the bounds are ~9 deviations out.
  for (int n : counts) {
    // kRounds / 3 is 1333, so each count must lie strictly between 1063 and 1603. The values 0, 1
    // and 2 serve as the index of the channel they came from.
    EXPECT_GT(n, kRounds / 3 - 270);
    EXPECT_LT(n, kRounds / 3 + 270);
  }
}

TEST(SelectTest, DefaultRunsOnlyWhenNothingIsReady) {
  Chan<int> ch(1);
  std::string ran;
  Select()
      .Recv(ch, [&](std::optional<int>) { ran = "recv"; })
      .Default([&] { ran = "default"; })
      .Wait();
  EXPECT_EQ(ran, "default");

  ch.TrySend(4);
  Select()
      .Recv(ch, [&](std::optional<int> v) { ran = "recv " + std::to_string(*v); })
      .Default([&] { ran = "default"; })
      .Wait();
  EXPECT_EQ(ran, "recv 4");

  // With Default, a timer never gets its turn.
  Select().After(0ns, [&] { ran = "timer"; }).Default([&] { ran = "default"; }).Wait();
  EXPECT_EQ(ran, "default");
}

TEST(SelectTest, TimerFiresWhenNothingElseComes) {
  Chan<int> ch;
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::string ran;
  auto start = std::chrono::steady_clock::now();
  Select()
      .Recv(ch, [&](std::optional<int>) { ran = "recv"; })
      .Done(ctx, [&] { ran = "done"; })
      .After(20ms, [&] { ran = "timer"; })
      .Wait();
  EXPECT_EQ(ran, "timer");
  EXPECT_GE(std::chrono::steady_clock::now(), start + 20ms);
  // The abandoned receive must not swallow a later value.
  std::thread sender([&] { EXPECT_TRUE(ch.Send(1)); });
  EXPECT_EQ(ch.Recv(), 1);
  sender.join();
  cancel();
}

TEST(SelectTest, BlockedSelectEndsWithItsContext) {
  Chan<int> ch;
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<bool> done{false};
  std::thread waiter([&, ctx = ctx] {
    Select()
        .Recv(ch, [](std::optional<int>) { ADD_FAILURE() << "nothing was sent"; })
        .Done(ctx, [&] { done = true; })
        .Wait();
  });
  std::this_thread::sleep_for(5ms);
  // Still blocked at this point, so the end seen below comes from the cancel.
  EXPECT_FALSE(done.load());
  cancel();
  waiter.join();
  EXPECT_TRUE(done.load());
}

TEST(SelectTest, DoneOfBackgroundIsNeverReady) {
  std::string ran;
  Select()
      .Done(Context::Background(), [&] { ran = "done"; })
      .After(1ms, [&] { ran = "timer"; })
      .Wait();
  EXPECT_EQ(ran, "timer");
}

TEST(SelectTest, ReceiveCaseSeesClose) {
  Chan<int> ch;
  std::thread closer([&] {
    std::this_thread::sleep_for(5ms);
    ch.Close();
  });
  bool closed = false;
  // A close arrives as an empty optional, which is how the handler tells it from a value.
  Select().Recv(ch, [&](std::optional<int> v) { closed = !v; }).Wait();
  EXPECT_TRUE(closed);
  closer.join();
}

TEST(SelectTest, SendCaseHandsItsValueToAReceiver) {
  Chan<std::string> ch;
  std::thread receiver([&] { EXPECT_EQ(ch.Recv(), "hello"); });
  bool sent = false;
  // The value goes out only if the receiver thread is met, whichever side arrives first; the long
  // timer is just another way out.
  Select().Send(ch, "hello", [&] { sent = true; }).After(60s, [] {}).Wait();
  EXPECT_TRUE(sent);
  receiver.join();
}

TEST(SelectTest, SendCaseOnClosedChannelIsNeverReady) {
  Chan<int> ch(1);
  ch.Close();
  std::string ran;
  Select().Send(ch, 1, [&] { ran = "send"; }).Default([&] { ran = "default"; }).Wait();
  EXPECT_EQ(ran, "default");

  // Closing while the send waits leaves the select waiting for its other cases.
  Chan<int> open;
  std::thread closer([&] {
    std::this_thread::sleep_for(5ms);
    open.Close();
  });
  // The close is due at about 5ms and the timer at 30ms, so the send case normally loses its
  // channel in mid-wait. It must neither run its handler nor end the select.
  Select().Send(open, 1, [&] { ran = "send"; }).After(30ms, [&] { ran = "timer"; }).Wait();
  EXPECT_EQ(ran, "timer");
  closer.join();
}

// Producers and consumers that each wait on two channels and a short timer, so
// that many waits are abandoned after another case (or the timer) won: every
// value must still arrive exactly once.
TEST(SelectTest, CompetingSelectsNeitherLoseNorDuplicateValues) {
  constexpr int kProducers = 3, kConsumers = 3, kPerProducer = 1500;
  // Capacity 0 makes every transfer a direct meeting of two selects; 2 adds the path through a
  // buffer.
  for (std::size_t capacity : {0u, 2u}) {
    SCOPED_TRACE(capacity);
    Chan<int> a(capacity), b(capacity);
    // One counter for each value: producer p sends p * 1500 + i, so the 4500 values from 0 to 4499
    // are all distinct.
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> received{0};
    auto [stop, cancel] = WithCancel(Context::Background());

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) {
          bool sent = false;
          // When the timer wins, sent stays false and the same value is offered again. A send that
          // went through without its handler running would therefore show up as a duplicate.
          while (!sent) {
            Select()
                .Send(a, p * kPerProducer + i, [&] { sent = true; })
                .Send(b, p * kPerProducer + i, [&] { sent = true; })
                .After(50us, [] {})
                .Wait();
          }
        }
      });
    }
    for (int c = 0; c < kConsumers; ++c) {
      threads.emplace_back([&, stop = stop] {
        bool running = true;
        auto take = [&](std::optional<int> v) {
          // Neither channel is closed in this test, so an empty optional would be an error. ASSERT
          // leaves only this lambda, not the test.
          ASSERT_TRUE(v);
          // Counted before received, so once the total is reached the counter behind each counted
          // value is already up to date.
          ++seen[*v];
          ++received;
        };
        while (running) {
          Select()
              .Recv(a, take)
              .Recv(b, take)
              .Done(stop, [&] { running = false; })
              .After(30us, [] {})
              .Wait();
        }
      });
    }
    while (received.load() < kProducers * kPerProducer) std::this_thread::sleep_for(1ms);
    // Comes only after the full count has arrived: consumers that stopped sooner could leave
    // producers retrying for ever.
    cancel();
    for (auto& t : threads) t.join();
    // A value left in either channel would be an extra copy, as the full number has already been
    // received.
    EXPECT_EQ(a.TryRecv(), std::nullopt);
    EXPECT_EQ(b.TryRecv(), std::nullopt);
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "value " << i;
  }
}

TEST(SelectTest, SameChannelSendAndReceiveInOneSelectPairWithOthers) {
  Chan<int> ch;
  std::thread peer([&] { EXPECT_TRUE(ch.Send(9)); });
  std::optional<int> got;
  // Only the peer sends, so our own send has no partner: pairing it with our
  // own receive would be the bug.
  Select()
      .Send(ch, 1, [] { ADD_FAILURE() << "the send found a receiver"; })
      .Recv(ch, [&](std::optional<int> v) { got = v; })
      .Wait();
  // The value must be the peer's 9; a 1 would mean the select had received its own offer.
  EXPECT_EQ(got, 9);
  peer.join();
}

}  // namespace
}  // namespace vmwp::runtime
