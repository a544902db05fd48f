// A pool of libcurl transfer handles for one HTTP client. Each handle is an
// easy handle with the multi handle that drives it; the multi handle owns the
// connection cache, so a handle back in the pool keeps its connection open
// for the next call to the same server. One share handle spreads DNS answers
// and TLS sessions over all handles of the pool.
//
// Each handle keeps at most one connection, the last it used. Idle handles
// are kept up to a count and for a time: a burst of concurrent
// calls leaves no more than `max_idle` handles behind, and those go (with
// their connections and descriptors) once unused for `max_idle_time`.
//
// Thread-safe; a handle is used by one call at a time.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vmwp::vim {

struct CurlHandle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  CurlHandle() = default;
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  ~CurlHandle();
};

// Besides its own bound, a pool keeps a handle idle only while the pools of
// the process keep fewer than this many together: each idle handle holds
// three descriptors (its connection and its multi handle's wake-up pair),
// and a process talking to hundreds of hosts must not keep one per host.
inline constexpr std::size_t kMaxIdleInProcess = 32;

class CurlPool {
 public:
  // `setup` sets the client's options on every handle it hands out (a new
  // one, or an idle one after curl_easy_reset); the share handle, the error
  // buffer and CURLOPT_NOSIGNAL are set already.
  CurlPool(std::size_t max_idle, std::chrono::nanoseconds max_idle_time,
           std::function<void(CURL*)> setup);
  ~CurlPool();  // every easy handle goes before the share handle

  CurlPool(const CurlPool&) = delete;
  CurlPool& operator=(const CurlPool&) = delete;

  // The most recently returned idle handle (with its connection, its
  // options set afresh), else a new one; null when libcurl cannot make one.
  std::unique_ptr<CurlHandle> Borrow() const;

  // Puts a handle back for reuse (or drops it when the pool is full). Hand
  // back only handles whose transfer ended cleanly.
  void Return(std::unique_ptr<CurlHandle> handle) const;

  // Idle handles now, after dropping the expired ones.
  std::size_t IdleCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Idle {
    std::unique_ptr<CurlHandle> handle;
    Clock::time_point since;
  };

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void Unlock(CURL*, curl_lock_data data, void* user);
  // Moves the handles idle for longer than max_idle_time_ to `expired`;
  // called with mu_ held, the handles are destroyed after it is released.
  void TakeExpired(Clock::time_point now, std::vector<Idle>& expired) const;

  const std::size_t max_idle_;
  const std::chrono::nanoseconds max_idle_time_;
  const std::function<void(CURL*)> setup_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  mutable std::mutex mu_;
  mutable std::vector<Idle> idle_;  // oldest first
};

}  // namespace vmwp::vim
