// The workers shared by the hosts' queues: a strand woken while it steps
// steps again, a strand's pause holds no worker and ends with a step of its
// own, one strand never steps on two workers at once, and the workers end
// with their context.
#include "realtimeEvents/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace vmwp::realtimeEvents {
namespace {

using namespace std::chrono_literals;
using testsupport::Eventually;

// A strand whose steps run `step` with the number of the step (from 1) and
// count how many run at once.
class TestStrand final : public Strand {
 public:
  explicit TestStrand(std::function<std::optional<Clock::time_point>(int)> step)
      : step_(std::move(step)) {}
  std::optional<Clock::time_point> Step() override {
    if (++running_ > 1) overlapped_ = true;
    auto next = step_(++steps_);
    --running_;
    return next;
  }
  int steps() const { return steps_; }
  bool overlapped() const { return overlapped_; }

 private:
  std::function<std::optional<Clock::time_point>(int)> step_;
  std::atomic<int> steps_{0};
  std::atomic<int> running_{0};
  std::atomic<bool> overlapped_{false};
};

class WorkersTest : public ::testing::Test {
 protected:
  void Run(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { workers_.Run(); });
  }
  ~WorkersTest() override {
    cancel_();
    for (auto& t : threads_) t.join();
    workers_.Clear();
  }

  std::pair<runtime::Context, runtime::CancelFunc> ctx_ =
      runtime::WithCancel(runtime::Context::Background());
  runtime::CancelFunc& cancel_ = ctx_.second;
  Workers workers_{ctx_.first};
  std::vector<std::thread> threads_;
};

TEST_F(WorkersTest, AStrandWokenWhileItStepsStepsAgain) {
  std::atomic<bool> inFirst{false}, release{false};
  auto s = std::make_shared<TestStrand>([&](int n) -> std::optional<Strand::Clock::time_point> {
    if (n == 1) {
      inFirst = true;
      while (!release) std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;  // nothing left, as far as this step knew
  });
  Run(1);
  workers_.Wake(s);
  ASSERT_TRUE(Eventually([&] { return inFirst.load(); }));
  workers_.Wake(s);  // new work arrived during the step
  release = true;
  EXPECT_TRUE(Eventually([&] { return s->steps() == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s->steps(), 2);
}

TEST_F(WorkersTest, APauseHoldsNoWorkerAndEndsWithAStep) {
  const auto pause = 1s;
  std::atomic<int> othersSteps{0};
  Strand::Clock::time_point due;
  std::atomic<bool> lateEnough{false};
  auto paused =
      std::make_shared<TestStrand>([&](int n) -> std::optional<Strand::Clock::time_point> {
        if (n == 1) {
          due = Strand::Clock::now() + pause;
          return due;
        }
        lateEnough = Strand::Clock::now() >= due;
        return std::nullopt;
      });
  auto other = std::make_shared<TestStrand>([&](int) -> std::optional<Strand::Clock::time_point> {
    ++othersSteps;
    return std::nullopt;
  });
  Run(1);
  workers_.Wake(paused);
  ASSERT_TRUE(Eventually([&] { return paused->steps() == 1; }));
  // During the pause the one worker serves the other strand, and a wake
  // of the paused one does not cut its pause short.
  workers_.Wake(other);
  workers_.Wake(paused);
  ASSERT_TRUE(Eventually([&] { return othersSteps == 1; }));
  EXPECT_EQ(paused->steps(), 1);
  ASSERT_TRUE(Eventually([&] { return paused->steps() == 2; }));
  EXPECT_TRUE(lateEnough);
}

TEST_F(WorkersTest, AStrandWithMoreWorkTakesTurnsAndNeverStepsTwiceAtOnce) {
  // Each strand has five steps of work; with three workers and two
  // strands, a strand back in line must wait for its previous step.
  auto busy = [](int n) -> std::optional<Strand::Clock::time_point> {
    std::this_thread::sleep_for(2ms);
    if (n < 5) return Strand::Clock::now();
    return std::nullopt;
  };
  auto a = std::make_shared<TestStrand>(busy);
  auto b = std::make_shared<TestStrand>(busy);
  Run(3);
  for (int i = 0; i < 5; ++i) {
    workers_.Wake(a);
    workers_.Wake(b);
  }
  ASSERT_TRUE(Eventually([&] { return a->steps() == 5 && b->steps() == 5; }));
  EXPECT_FALSE(a->overlapped());
  EXPECT_FALSE(b->overlapped());
}

TEST_F(WorkersTest, TheWorkersEndWithTheirContext) {
  std::atomic<int> ended{0};
  std::vector<std::thread> more;
  for (int i = 0; i < 2; ++i) {
    more.emplace_back([&] {
      workers_.Run();
      ++ended;
    });
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ended, 0);
  cancel_();
  for (auto& t : more) t.join();
  EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace vmwp::realtimeEvents
