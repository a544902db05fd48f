/*
 * Exercises contexts as a tree: an end, by cancel or by deadline, travels from a context to its
 * descendants and never upwards or sideways. The first cause fixes the error, and later cancels
 * leave it alone. Waiters in Wait, WaitFor and on DoneChan all have to wake, and must then find
 * Done and Err already set. The last two tests cover functions hooked to a context's end and the
 * promise their stop function makes. Long waits such as 60s are upper bounds that a passing run
 * does not reach.
 */
#include "runtime/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "runtime/chan.h"

namespace vmwp::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_TRUE(bg.NeverEnds());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.WaitFor(5ms));
  EXPECT_EQ(bg.DoneChan().TryRecv(), std::nullopt);
  // The nullopt from TryRecv says only that no value came; this check settles that the channel is
  // still open.
  EXPECT_FALSE(bg.DoneChan().Closed());
  EXPECT_FALSE(Context().Done());
}

TEST(ContextTest, CancelEndsTheContextOnce) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err());
  EXPECT_FALSE(ctx.NeverEnds());

  // Several cancels racing: one wins, the rest are no-ops.
  std::vector<std::thread> cancellers;
  for (int i = 0; i < 4; ++i) cancellers.emplace_back(cancel);
  for (auto& t : cancellers) t.join();

  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err().Is(Canceled()));
  EXPECT_EQ(ctx.Err().Text(), "context canceled");
  EXPECT_TRUE(ctx.WaitFor(0ms));
  ctx.Wait();
  EXPECT_TRUE(ctx.DoneChan().Closed());
  EXPECT_EQ(ctx.DoneChan().Recv(), std::nullopt);
}

TEST(ContextTest, CancelWakesEveryKindOfWaiter) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  // Each thread holds its own copy of ctx, while woken is shared by reference and so has to
  // outlive the joins below.
  waiters.emplace_back([&, ctx = ctx] {
    ctx.Wait();
    ++woken;
  });
  waiters.emplace_back([&, ctx = ctx] {
    EXPECT_TRUE(ctx.WaitFor(60s));
    ++woken;
  });
  waiters.emplace_back([&, ctx = ctx] {
    EXPECT_EQ(ctx.DoneChan().Recv(), std::nullopt);
    ++woken;
  });
  // Gives the waiters time to block. A thread that starts late cannot fail the next check, since
  // woken stays 0 until the cancel either way.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(woken.load(), 0);
  cancel();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
}

// A task that the end of a context wakes finds the context ended, however
// the cancelling thread is scheduled: a task that then checked Done() and
// carried on as if nothing had ended was a fault seen under load.
TEST(ContextTest, WhoeverTheEndWakesSeesItEnded) {
  // Nothing orders the cancel against the waiter's Recv, so many rounds are needed to meet both
  // the already closed channel and the blocked receive.
  for (int i = 0; i < 300; ++i) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<bool> sawDone{false}, sawErr{false};
    std::thread waiter([&, ctx = ctx] {
      EXPECT_EQ(ctx.DoneChan().Recv(), std::nullopt);
      sawDone = ctx.Done();
      sawErr = ctx.Err().Is(Canceled());
    });
    cancel();
    waiter.join();
    ASSERT_TRUE(sawDone.load()) << "iteration " << i;
    ASSERT_TRUE(sawErr.load()) << "iteration " << i;
  }
}

TEST(ContextTest, ChildEndsWithParentButNotTheOtherWayRound) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [sibling, cancel_sibling] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);

  // Ending the child reaches down to the grandchild only; parent and sibling carry on.
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err().Is(Canceled()));
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(sibling.Done());

  // The sibling ends here without its own cancel being called, so the two cancels that follow act
  // on contexts that have already ended.
  cancel_parent();
  EXPECT_TRUE(sibling.Done());
  EXPECT_TRUE(sibling.DoneChan().Closed());
  cancel_sibling();
  cancel_grandchild();
}

TEST(ContextTest, GrandchildHearsOfGrandparentAfterMiddleHandlesAreGone) {
  auto [root, cancel_root] = WithCancel(Context::Background());
  Context grandchild;
  CancelFunc cancel_grandchild;
  {
    // Both middle handles go out of scope with cancel_middle uncalled. The link from root to
    // grandchild has to survive that, or the cancel of root would never arrive.
    auto [middle, cancel_middle] = WithCancel(root);
    std::tie(grandchild, cancel_grandchild) = WithCancel(middle);
  }
  cancel_root();
  EXPECT_TRUE(grandchild.Done());
  cancel_grandchild();
}

TEST(ContextTest, ChildOfEndedParentIsEndedWithTheParentsError) {
  // A timeout of zero has to be over by the time WithTimeout returns: the error is checked at
  // once, with no wait.
  auto [parent, cancel] = WithTimeout(Context::Background(), 0ns);
  EXPECT_TRUE(parent.Err().Is(DeadlineExceeded()));
  auto [child, cancel_child] = WithCancel(parent);
  EXPECT_TRUE(child.Done());
  // The child takes its parent's reason, not Canceled, although no deadline was set on the child
  // itself.
  EXPECT_TRUE(child.Err().Is(DeadlineExceeded()));
  cancel_child();
  EXPECT_TRUE(child.Err().Is(DeadlineExceeded())) << "a later cancel must not change the error";
  cancel();
}

TEST(ContextTest, TimeoutEndsWithDeadlineExceeded) {
  // Read before the context is made, so a deadline computed from a later clock reading cannot fall
  // before start + 20ms.
  auto start = std::chrono::steady_clock::now();
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  ASSERT_TRUE(ctx.Deadline());
  EXPECT_GE(*ctx.Deadline(), start + 20ms);
  auto [child, cancel_child] = WithCancel(ctx);
  EXPECT_EQ(child.Deadline(), ctx.Deadline());

  // Waiting on the child covers the timer and the hand-down together. The parent's error is read
  // straight afterwards, so it must be in place before the child's waiters wake.
  EXPECT_TRUE(child.WaitFor(60s));
  EXPECT_GE(std::chrono::steady_clock::now(), start + 20ms);
  EXPECT_TRUE(ctx.Err().Is(DeadlineExceeded()));
  EXPECT_EQ(ctx.Err().Text(), "context deadline exceeded");
  EXPECT_TRUE(child.Err().Is(DeadlineExceeded()));
  cancel();
  EXPECT_TRUE(ctx.Err().Is(DeadlineExceeded()));
  cancel_child();
}

TEST(ContextTest, CancelBeforeDeadlineGivesCanceled) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 50ms);
  cancel();
  EXPECT_TRUE(ctx.Err().Is(Canceled()));
  // Sleeps past the 50ms deadline, so that a timer still acting after the cancel would show as a
  // changed error.
  std::this_thread::sleep_for(80ms);
  EXPECT_TRUE(ctx.Err().Is(Canceled()));
}

TEST(ContextTest, ChildTimeoutIsBoundedByParentDeadline) {
  auto [parent, cancel_parent] = WithTimeout(Context::Background(), 10ms);
  auto [child, cancel_child] = WithTimeout(parent, 1h);
  // The child asks for an hour but gets the earlier of the two deadlines, the parent's 10ms.
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_TRUE(child.WaitFor(60s));
  EXPECT_TRUE(child.Err().Is(DeadlineExceeded()));

  // A shorter child deadline fires on its own while the parent keeps running.
  auto [long_parent, cancel_long] = WithTimeout(Context::Background(), 1h);
  auto [short_child, cancel_short] = WithTimeout(long_parent, 10ms);
  EXPECT_LT(*short_child.Deadline(), *long_parent.Deadline());
  EXPECT_TRUE(short_child.WaitFor(60s));
  EXPECT_FALSE(long_parent.Done());
  cancel_parent();
  cancel_child();
  cancel_long();
  cancel_short();
}

TEST(ContextTest, ManyTimeoutsFireInDeadlineOrder) {
  // One timer mechanism serves all deadlines; the earlier must not wait for the later.
  auto [late, cancel_late] = WithTimeout(Context::Background(), 1h);
  std::vector<std::pair<Context, CancelFunc>> early;
  // Timeouts run 0, 1, 2, 3, 4, 0, 1... ms, ten of each, so a new deadline is often earlier than
  // ones already pending. The one-hour deadline was set first; if the others queued behind it,
  // WaitFor(60s) would return false.
  for (int i = 0; i < 50; ++i) early.push_back(WithTimeout(Context::Background(), 1ms * (i % 5)));
  for (auto& [ctx, cancel] : early) {
    EXPECT_TRUE(ctx.WaitFor(60s));
    cancel();
  }
  EXPECT_FALSE(late.Done());
  cancel_late();
}

TEST(ContextTest, AfterFuncRunsOnceWhenTheContextEndsUnlessWithdrawn) {
  struct Case {
    const char* name;
    bool endedBefore;  // the context ends before AfterFunc
    bool stopFirst;    // withdrawn before the context ends
    bool throughParent;
    int runs;
    bool withdrawn;
  };
  const Case cases[] = {
      {"ends later", false, false, false, 1, false},
      {"parent ends later", false, false, true, 1, false},
      {"ended already: runs at once", true, false, false, 1, false},
      {"withdrawn first", false, true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [parent, cancelParent] = WithCancel(Context::Background());
    auto [ctx, cancel] = WithCancel(parent);
    // For the parent case ctx is never cancelled directly before the checks; it ends because its
    // parent does.
    const CancelFunc end = c.throughParent ? cancelParent : cancel;
    if (c.endedBefore) end();
    std::atomic<int> runs{0};
    StopFunc stop = AfterFunc(ctx, [&runs] { ++runs; });
    if (c.stopFirst) {
      EXPECT_TRUE(stop());
    }
    // Ended twice to show that the function still runs only once.
    end();
    end();
    // Read with no wait in between: the function has to have finished when end() returns, not
    // merely have been scheduled.
    EXPECT_EQ(runs.load(), c.runs);
    EXPECT_EQ(stop(), false) << "a second stop withdraws nothing";
    EXPECT_EQ(runs.load(), c.runs);
    cancel();
    cancelParent();
  }
  // A context that never ends never calls the function, so its stop always has something to
  // withdraw and returns true.
  EXPECT_TRUE(AfterFunc(Context::Background(), [] { ADD_FAILURE(); })());
}

// A stop racing the context's end: when it returns, the function has either
// run to its end or will never run.
TEST(ContextTest, AfterFuncStopWaitsForARunningFunction) {
  // The thread's cancel and the stop below race, so which one wins varies; the checks hold for
  // either outcome.
  for (int round = 0; round < 200; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    StopFunc stop = AfterFunc(ctx, [&] {
      started = true;
      // Every twentieth round, 10 of the 200, makes the function slow, so that stop has a chance
      // to arrive while it is running and must wait.
      std::this_thread::sleep_for(round % 20 == 0 ? 2ms : 0ms);
      finished = true;
    });
    std::thread ender(cancel);
    const bool withdrawn = stop();
    // A false result means the function has run, and both flags must be set already. The lambda
    // refers to locals of this loop body, so a stop that returned early could leave it using dead
    // variables.
    EXPECT_EQ(started.load(), !withdrawn);
    EXPECT_EQ(finished.load(), !withdrawn);
    ender.join();
    // Asked again once the cancel is complete: a withdrawn function must not have run late.
    EXPECT_EQ(finished.load(), !withdrawn);
  }
}

}  // namespace
}  // namespace vmwp::runtime
