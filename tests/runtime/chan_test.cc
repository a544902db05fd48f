/*
 * Exercises Chan from both ends: blocking and non-blocking transfers, closing, and giving up when
 * a Context ends. Most blocking cases put one side on its own thread and record progress in an
 * atomic counter, which the test reads to see whether a call has returned. Short sleeps give a
 * wrong early return time to show itself. Threads are joined before their channel and counters go
 * out of scope, so a call that never returns hangs the test.
 */
#include "runtime/chan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/context.h"
#include "support/eventually.h"

namespace vmwp::runtime {
namespace {

using namespace std::chrono_literals;

// Only a broken channel makes a wait time out.
using testsupport::Eventually;

TEST(ChanTest, UnbufferedSendReturnsOnlyAfterReceiverTookTheValue) {
  Chan<int> ch;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 1; i <= 20; ++i) {
      ASSERT_TRUE(ch.Send(i));
      // Stored only after Send has returned, so the counter never runs ahead of the completed
      // sends.
      sent.store(i);
    }
  });
  for (int i = 1; i <= 20; ++i) {
    // Give a sender that does not wait for us every chance to run ahead.
    std::this_thread::sleep_for(2ms);
    // Before the i-th receive at most i - 1 sends can have returned. It is an upper bound because
    // the sender may not have stored its latest count yet.
    EXPECT_LE(sent.load(), i - 1) << "send returned before its value was received";
    EXPECT_EQ(ch.Recv(), i);
  }
  sender.join();
}

TEST(ChanTest, BufferedSendsReturnWhileThereIsRoom) {
  Chan<int> ch(3);
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 1; i <= 10; ++i) {
      ASSERT_TRUE(ch.Send(i));
      sent.store(i);
    }
  });
  for (int i = 1; i <= 10; ++i) {
    // With i - 1 values taken and room for three more, i + 2 sends can have returned, up to ten in
    // all: 3 for i = 1, 7 for i = 5, and 10 from i = 8 on.
    int expect_sent = std::min(10, i - 1 + 3);
    ASSERT_TRUE(Eventually([&] { return sent.load() == expect_sent; }));
    // The count was reached above; waiting a little longer and reading it again catches a sender
    // that runs past the full buffer.
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sent.load(), expect_sent) << "send returned with the buffer full";
    EXPECT_EQ(ch.Recv(), i);
  }
  sender.join();
}

TEST(ChanTest, BufferKeepsOrderAndCapacity) {
  Chan<int> ch(3);
  EXPECT_EQ(ch.Capacity(), 3u);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(ch.TrySend(i));
  EXPECT_FALSE(ch.TrySend(4));
  EXPECT_EQ(ch.Size(), 3u);
  EXPECT_EQ(ch.TryRecv(), 1);
  // Taking out 1 freed one slot, so 4 now fits and must come out after 2 and 3.
  EXPECT_TRUE(ch.TrySend(4));
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(ch.Recv(), i);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
  EXPECT_EQ(ch.Size(), 0u);
}

TEST(ChanTest, TryOperationsOnUnbufferedChannelNeedAPartner) {
  Chan<int> ch;
  // With no buffer and nobody waiting there is nowhere to put a value, so both calls fail at once
  // instead of blocking.
  EXPECT_FALSE(ch.TrySend(1));
  EXPECT_EQ(ch.TryRecv(), std::nullopt);

  std::thread receiver([&] { EXPECT_EQ(ch.Recv(), 7); });
  // Succeeds as soon as the receiver is waiting.
  EXPECT_TRUE(Eventually([&] { return ch.TrySend(7); }));
  receiver.join();
}

TEST(ChanTest, CopiesShareTheChannel) {
  Chan<std::string> a(1);
  Chan<std::string> b = a;
  EXPECT_TRUE(a.Send("x"));
  EXPECT_EQ(b.Recv(), "x");
  EXPECT_TRUE(a == b);
  // Equality means being the same channel: a separate one with the same type and capacity is not
  // equal.
  EXPECT_FALSE(a == Chan<std::string>(1));
}

TEST(ChanTest, CloseWakesBlockedReceiversAndSenders) {
  struct Case {
    const char* name;
    std::size_t capacity;
    bool senders;  // block senders (on a full channel) rather than receivers
  };
  for (const Case& c :
       {Case{"receivers/unbuffered", 0, false}, Case{"receivers/buffered", 2, false},
        Case{"senders/unbuffered", 0, true}, Case{"senders/buffered", 2, true}}) {
    SCOPED_TRACE(c.name);
    Chan<int> ch(c.capacity);
    if (c.senders) {
      // Fills the buffer so that the senders have to block. At capacity zero the loop does
      // nothing, as an unbuffered send blocks anyway.
      for (std::size_t i = 0; i < c.capacity; ++i) ASSERT_TRUE(ch.TrySend(100));
    }
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&, i] {
        if (c.senders) {
          EXPECT_FALSE(ch.Send(i));
        } else {
          EXPECT_EQ(ch.Recv(), std::nullopt);
        }
        ++woken;
      });
    }
    std::this_thread::sleep_for(5ms);
    // No waiter may have returned before the close, or the wake-ups counted afterwards would prove
    // nothing.
    EXPECT_EQ(woken.load(), 0);
    ch.Close();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    // What was buffered before the close is still there, and nothing else.
    for (std::size_t i = 0; i < (c.senders ? c.capacity : 0); ++i) EXPECT_EQ(ch.Recv(), 100);
    EXPECT_EQ(ch.Recv(), std::nullopt);
  }
}

TEST(ChanTest, ClosedChannelDrainsThenReportsClosed) {
  Chan<int> ch(2);
  ch.Send(1);
  ch.Send(2);
  ch.Close();
  ch.Close();  // idempotent
  EXPECT_TRUE(ch.Closed());
  // Sending fails from the moment of the close, even though two values are still waiting to be
  // received.
  EXPECT_FALSE(ch.Send(3));
  EXPECT_FALSE(ch.TrySend(3));
  EXPECT_EQ(ch.Recv(), 1);
  EXPECT_EQ(ch.TryRecv(), 2);
  EXPECT_EQ(ch.Recv(), std::nullopt);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(ChanTest, SendGivesUpWhenContextEndsAndLeavesNothingBehind) {
  for (std::size_t capacity : {0u, 1u}) {
    SCOPED_TRACE(capacity);
    Chan<int> ch(capacity);
    if (capacity > 0) {
      ASSERT_TRUE(ch.TrySend(1));
    }
    auto [ctx, cancel] = WithCancel(Context::Background());
    // The init capture gives the lambda its own copy of ctx, since C++17 does not let a lambda
    // capture a structured binding by name.
    std::thread sender([&, ctx = ctx] { EXPECT_FALSE(ch.Send(2, ctx)); });
    std::this_thread::sleep_for(5ms);
    cancel();
    sender.join();
    // The value that filled the buffer is taken out first, so that the last check can only find
    // the abandoned 2.
    if (capacity > 0) {
      EXPECT_EQ(ch.TryRecv(), 1);
    }
    EXPECT_EQ(ch.TryRecv(), std::nullopt) << "the abandoned value was delivered";
  }
}

TEST(ChanTest, RecvGivesUpWhenContextEnds) {
  Chan<int> ch;
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  EXPECT_EQ(ch.Recv(ctx), std::nullopt);
  EXPECT_TRUE(ctx.Err().Is(DeadlineExceeded()));
  // The channel still works for others afterwards.
  std::thread sender([&] { EXPECT_TRUE(ch.Send(5)); });
  EXPECT_EQ(ch.Recv(), 5);
  sender.join();
  cancel();
}

TEST(ChanTest, EndedContextWinsOverReadyChannel) {
  Chan<int> ch(1);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  // There is room in the buffer, so this send could succeed at once; the ended context must be
  // honoured first. Likewise the receive below must leave the waiting value in place.
  EXPECT_FALSE(ch.Send(1, ctx));
  EXPECT_EQ(ch.Size(), 0u);
  ASSERT_TRUE(ch.TrySend(1));
  EXPECT_EQ(ch.Recv(ctx), std::nullopt);
  EXPECT_EQ(ch.Size(), 1u);
}

TEST(ChanTest, ManyProducersAndConsumersDeliverEveryValueOnce) {
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 2000;
  for (std::size_t capacity : {0u, 4u}) {
    SCOPED_TRACE(capacity);
    Chan<int> ch(capacity);
    // One counter per value. Producer p sends p * 2000 + i, so the values run from 0 to 7999
    // without overlap.
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(ch.Send(p * kPerProducer + i));
      });
    }
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
      consumers.emplace_back([&] {
        while (auto v = ch.Recv()) ++seen[*v];
      });
    }
    // The order matters: closing before the producers are done would make their sends fail, and
    // the consumers' loops end only once the channel is closed and drained. The counts are read
    // after both groups have finished.
    for (auto& t : threads) t.join();
    ch.Close();
    for (auto& t : consumers) t.join();
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "value " << i;
  }
}

TEST(ChanTest, MoveOnlyValues) {
  Chan<std::unique_ptr<int>> ch(1);
  EXPECT_TRUE(ch.Send(std::make_unique<int>(3)));
  auto v = ch.Recv();
  // Checks both the optional and the pointer inside it before the double dereference.
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, 3);
}

}  // namespace
}  // namespace vmwp::runtime
