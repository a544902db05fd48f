// A pool of libcurl transfer handles for one HTTP client. Each handle is an
// easy handle with the multi handle that drives it; the multi handle owns the
// connection cache, so a handle back in the pool keeps its connection open
// for the next call to the same server. One share handle spreads DNS answers
// and TLS sessions over all handles of the pool, so that a new connection to
// a server the pool has reached before resumes its TLS session.
//
// Each handle keeps at most one connection, the last it used. Idle handles
// are kept up to a count and for a time: a burst of concurrent calls leaves
// no more than `max_idle` handles behind, and those go (with their
// connections and descriptors) once unused for `max_idle_time`. An idle
// connection that the server closed, or on which it sent anything, is of no
// use to the next call: its handle is dropped as soon as the pool looks at
// its idle ones (every borrow and return), so it neither counts as idle nor
// holds a place in a budget.
//
// Pools that draw on one IdleBudget keep no more idle handles together than
// it allows; a pool with a budget of its own is never crowded out by the
// others' idle handles.
//
// Thread-safe; a handle is used by one call at a time.
#pragma once

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vmwp::vim {

struct CurlHandle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  // The server the last transfer went to, as the borrower named it.
  std::string key;
  // The sockets libcurl opened for this handle and has not closed yet: the
  // kept connection's, while one is kept.
  std::vector<curl_socket_t> sockets;

  CurlHandle() = default;
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  ~CurlHandle();

  // Whether its kept connections are still quiet: none closed by the server
  // nor holding unread bytes (an idle HTTP/1.1 connection has nothing to
  // read but the server's farewell).
  bool Quiet() const;
};

// How many idle handles several pools may keep together. Each idle handle
// holds three descriptors (its connection and its multi handle's wake-up
// pair).
class IdleBudget {
 public:
  explicit IdleBudget(std::size_t limit) : limit_(limit) {}
  IdleBudget(const IdleBudget&) = delete;
  IdleBudget& operator=(const IdleBudget&) = delete;

  // Takes a place; false when all are taken.
  bool TryTake();
  void Give(std::size_t n = 1);
  std::size_t Taken() const { return taken_; }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> taken_{0};
};

class CurlPool {
 public:
  // `setup` sets the client's options on every handle it hands out (a new
  // one, or an idle one after curl_easy_reset); the share handle, the error
  // buffer, the socket callbacks and CURLOPT_NOSIGNAL are set already.
  // `budget`, when given, bounds this pool's idle handles together with
  // those of the other pools that share it; it must outlive the pool.
  CurlPool(std::size_t max_idle, std::chrono::nanoseconds max_idle_time,
           std::function<void(CURL*)> setup, std::shared_ptr<IdleBudget> budget = nullptr);
  ~CurlPool();  // every easy handle goes before the share handle

  CurlPool(const CurlPool&) = delete;
  CurlPool& operator=(const CurlPool&) = delete;

  // An idle handle (with its connection, its options set afresh), else a
  // new one; null when libcurl cannot make one. `key` names the server the
  // call goes to: the most recent idle handle whose last transfer went
  // there comes first, then one without a connection; else a new handle
  // while the pool has room to keep it, and the one idle longest when it
  // has not.
  std::unique_ptr<CurlHandle> Borrow(std::string_view key = {}) const;

  // Puts a handle back for reuse, in place of the one idle longest when the
  // pool is full; dropped when the budget is spent. Hand back only handles
  // whose transfer ended cleanly.
  void Return(std::unique_ptr<CurlHandle> handle) const;

  // Idle handles now, after dropping the expired and closed ones.
  std::size_t IdleCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Idle {
    std::unique_ptr<CurlHandle> handle;
    Clock::time_point since;
  };

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void Unlock(CURL*, curl_lock_data data, void* user);
  // Moves the handles idle for longer than max_idle_time_, and those whose
  // connection the server closed, to `dropped`; called with mu_ held, the
  // handles are destroyed after it is released.
  void TakeUnusable(Clock::time_point now, std::vector<Idle>& dropped) const;
  void Forget(std::size_t n) const;

  const std::size_t max_idle_;
  const std::chrono::nanoseconds max_idle_time_;
  const std::function<void(CURL*)> setup_;
  const std::shared_ptr<IdleBudget> budget_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  mutable std::mutex mu_;
  mutable std::vector<Idle> idle_;  // oldest first
};

}  // namespace vmwp::vim
