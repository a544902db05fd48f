#include "vim/curl_pool.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Many pools (one per host) that draw on one budget keep no more idle
// handles together than it allows, a pool that lets its idle handles go
// makes room for another's, and a pool with a budget of its own keeps its
// places whatever the others hold.
TEST(CurlPoolTest, PoolsTogetherKeepNoMoreThanTheirBudget) {
  constexpr std::size_t kBound = 6;
  auto budget = std::make_shared<IdleBudget>(kBound);
  std::vector<std::unique_ptr<CurlPool>> pools;
  for (std::size_t i = 0; i < kBound; ++i) {
    pools.push_back(std::make_unique<CurlPool>(2, 1h, nullptr, budget));
  }
  std::size_t idle = 0;
  for (auto& pool : pools) {
    auto a = pool->Borrow(), b = pool->Borrow();
    pool->Return(std::move(a));
    pool->Return(std::move(b));
    idle += pool->IdleCount();
  }
  EXPECT_EQ(idle, kBound);
  EXPECT_EQ(budget->Taken(), kBound);
  EXPECT_EQ(pools.back()->IdleCount(), 0u) << "the last pools found the budget spent";

  CurlPool apart(2, 1h, nullptr, std::make_shared<IdleBudget>(2));
  auto a = apart.Borrow(), b = apart.Borrow();
  apart.Return(std::move(a));
  apart.Return(std::move(b));
  EXPECT_EQ(apart.IdleCount(), 2u) << "a pool with a budget of its own was crowded out";

  pools.front().reset();
  EXPECT_EQ(budget->Taken(), kBound - 2);
  pools.back()->Return(pools.back()->Borrow());
  EXPECT_EQ(pools.back()->IdleCount(), 1u) << "room made by the pool that went";
}

// A socket pair stands in for a handle's kept connection: what the far end
// does to it decides whether the handle stays idle, and a dropped handle
// gives its place in the budget back.
TEST(CurlPoolTest, IdleConnectionsTheServerClosedAreDroppedNotCounted) {
  struct Case {
    const char* name;
    void (*server)(int fd);
    bool kept;
  };
  const Case cases[] = {
      {"quiet", [](int) {}, true},
      {"closed by the server", [](int fd) { ::shutdown(fd, SHUT_RDWR); }, false},
      {"half-closed by the server", [](int fd) { ::shutdown(fd, SHUT_WR); }, false},
      {"bytes nobody asked for", [](int fd) { (void)!::write(fd, "x", 1); }, false},
  };
  for (const Case& c : cases) {
    auto budget = std::make_shared<IdleBudget>(4);
    CurlPool pool(4, 1h, nullptr, budget);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto h = pool.Borrow();
    h->sockets.push_back(fds[0]);
    pool.Return(std::move(h));
    ASSERT_EQ(pool.IdleCount(), 1u) << c.name;
    c.server(fds[1]);
    EXPECT_EQ(pool.IdleCount(), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(budget->Taken(), c.kept ? 1u : 0u) << c.name;
    // The kept handle still has its connection; a new one has none.
    auto next = pool.Borrow();
    EXPECT_EQ(!next->sockets.empty(), c.kept)
        << c.name << ": a closed connection's handle was reused";
    next->sockets.clear();  // not libcurl's to close
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// The handle whose connection goes to the server asked for comes first,
// then one without a connection, then a new one while the pool has room
// (the others keep their connections), and the one idle longest once the
// pool is full.
TEST(CurlPoolTest, BorrowPrefersAConnectionToTheSameServer) {
  CurlPool pool(3, 1h, nullptr);
  int fds[2][2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds[0]), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds[1]), 0);
  auto a = pool.Borrow("https://a"), b = pool.Borrow("https://b"), c = pool.Borrow("https://c");
  CurlHandle *ra = a.get(), *rb = b.get(), *rc = c.get();
  a->sockets.push_back(fds[0][0]);
  b->sockets.push_back(fds[1][0]);
  pool.Return(std::move(a));
  pool.Return(std::move(b));
  pool.Return(std::move(c));  // no connection: c's server closed it
  auto gotB = pool.Borrow("https://b");
  EXPECT_EQ(gotB.get(), rb);
  auto unknown = pool.Borrow("https://z");
  EXPECT_EQ(unknown.get(), rc);
  auto fresh = pool.Borrow("https://y");
  EXPECT_NE(fresh.get(), ra) << "a kept connection to another server went while there was room";
  EXPECT_EQ(pool.IdleCount(), 1u);
  pool.Return(std::move(gotB));
  pool.Return(std::move(unknown));  // full again: a, b, and c without a connection
  auto reused = pool.Borrow("https://x");
  EXPECT_EQ(reused.get(), rc);
  pool.Return(std::move(reused));
  pool.Return(std::move(fresh));  // in place of a, the one idle longest
  EXPECT_EQ(pool.IdleCount(), 3u);
  auto again = pool.Borrow("https://a");
  EXPECT_TRUE(again->sockets.empty()) << "the pool was full: the oldest should have gone";
  EXPECT_EQ(again->key, "https://a");
  auto last = pool.Borrow("https://b");
  EXPECT_EQ(last.get(), rb);
  last->sockets.clear();  // not libcurl's to close
  // a's went with its handle, unclosed: libcurl did not open it.
  for (auto& pair : fds) {
    ::close(pair[0]);
    ::close(pair[1]);
  }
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
