#include "vim/curl_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vmwp::vim {
namespace {

using namespace std::chrono_literals;

TEST(CurlPoolTest, HandlesAreSetUpAndReturnedOnesReused) {
  int setups = 0;
  CurlPool pool(2, 1h, [&](CURL* e) {
    ++setups;
    curl_easy_setopt(e, CURLOPT_USERAGENT, "pool-test");
  });
  auto first = pool.Borrow();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->easy, nullptr);
  ASSERT_NE(first->multi, nullptr);
  EXPECT_EQ(setups, 1);
  CurlHandle* raw = first.get();
  pool.Return(std::move(first));
  EXPECT_EQ(pool.IdleCount(), 1u);

  // The idle one, reset and set up again: options one call set do not
  // carry over to the next.
  auto again = pool.Borrow();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(setups, 2);
  EXPECT_EQ(pool.IdleCount(), 0u);
  auto second = pool.Borrow();  // the pool is empty: a new one
  EXPECT_NE(second.get(), raw);
  EXPECT_EQ(setups, 3);
}

TEST(CurlPoolTest, KeepsNoMoreThanItsIdleCount) {
  CurlPool pool(2, 1h, nullptr);
  std::vector<std::unique_ptr<CurlHandle>> burst;
  for (int i = 0; i < 5; ++i) burst.push_back(pool.Borrow());
  for (auto& h : burst) pool.Return(std::move(h));
  EXPECT_EQ(pool.IdleCount(), 2u);
}

// Many pools (one per host) keep no more idle handles together than the
// process-wide bound, and a pool that lets its idle handles go makes room
// for another's.
TEST(CurlPoolTest, PoolsTogetherKeepNoMoreThanTheProcessBound) {
  std::vector<std::unique_ptr<CurlPool>> pools;
  for (std::size_t i = 0; i < kMaxIdleInProcess; ++i) {
    pools.push_back(std::make_unique<CurlPool>(2, 1h, nullptr));
  }
  std::size_t idle = 0;
  for (auto& pool : pools) {
    auto a = pool->Borrow(), b = pool->Borrow();
    pool->Return(std::move(a));
    pool->Return(std::move(b));
    idle += pool->IdleCount();
  }
  EXPECT_EQ(idle, kMaxIdleInProcess);
  EXPECT_EQ(pools.back()->IdleCount(), 0u) << "the last pools found the process's bound reached";
  pools.front().reset();
  pools.back()->Return(pools.back()->Borrow());
  EXPECT_EQ(pools.back()->IdleCount(), 1u) << "room made by the pool that went";
}

TEST(CurlPoolTest, IdleHandlesExpire) {
  // An idle time long enough that a pause of the test between two lines does
  // not expire a handle that was just returned.
  CurlPool pool(4, 1s, nullptr);
  auto a = pool.Borrow();
  auto b = pool.Borrow();
  CurlHandle* raw_b = b.get();
  pool.Return(std::move(a));
  std::this_thread::sleep_for(1500ms);
  pool.Return(std::move(b));  // a has been idle too long by now
  EXPECT_EQ(pool.IdleCount(), 1u);
  EXPECT_EQ(pool.Borrow().get(), raw_b);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(pool.IdleCount(), 0u);
}

// Under ThreadSanitizer a handle given to two borrowers at once shows as a
// race on its error buffer.
TEST(CurlPoolTest, ConcurrentBorrowersGetDistinctHandles) {
  CurlPool pool(8, 1h, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto h = pool.Borrow();
        ASSERT_NE(h, nullptr);
        // Nobody else holds it: writing to its error buffer is ours alone.
        h->errbuf[0] = static_cast<char>('a' + t);
        std::this_thread::yield();
        EXPECT_EQ(h->errbuf[0], static_cast<char>('a' + t));
        pool.Return(std::move(h));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(pool.IdleCount(), 8u);
}

}  // namespace
}  // namespace vmwp::vim
