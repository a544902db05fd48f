#include "vim/curl_pool.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <openssl/crypto.h>

#include "runtime/task.h"

namespace vmwp::vim {

CurlHandle::~CurlHandle() {
  if (multi) curl_multi_cleanup(multi);
  if (easy) curl_easy_cleanup(easy);
}

namespace {

// Idle handles of every pool of the process together; see kMaxIdleInProcess.
std::atomic<std::size_t>& IdleInProcess() {
  static std::atomic<std::size_t> idle{0};
  return idle;
}

}  // namespace

CurlPool::CurlPool(std::size_t max_idle, std::chrono::nanoseconds max_idle_time,
                   std::function<void(CURL*)> setup)
    : max_idle_(max_idle), max_idle_time_(max_idle_time), setup_(std::move(setup)) {
  static std::once_flag global;
  std::call_once(global, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // OpenSSL keeps an error queue per thread that used it; a task drops
    // its own before it counts as ended, rather than leaving it to a thread
    // exit that a stopping process may not wait for.
    runtime::AddTaskEndHook(&OPENSSL_thread_stop);
  });
  share_ = curl_share_init();
  if (share_) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlPool::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlPool::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

CurlPool::~CurlPool() {
  IdleInProcess() -= idle_.size();
  idle_.clear();
  if (share_) curl_share_cleanup(share_);
}

void CurlPool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CurlPool*>(user)->share_locks_[data].lock();
}

void CurlPool::Unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlPool*>(user)->share_locks_[data].unlock();
}

void CurlPool::TakeExpired(Clock::time_point now, std::vector<Idle>& expired) const {
  auto fresh = std::find_if(idle_.begin(), idle_.end(),
                            [&](const Idle& i) { return now - i.since <= max_idle_time_; });
  IdleInProcess() -= static_cast<std::size_t>(fresh - idle_.begin());
  std::move(idle_.begin(), fresh, std::back_inserter(expired));
  idle_.erase(idle_.begin(), fresh);
}

std::unique_ptr<CurlHandle> CurlPool::Borrow() const {
  std::vector<Idle> expired;  // closed outside the lock
  std::unique_ptr<CurlHandle> h;
  {
    std::lock_guard lock(mu_);
    TakeExpired(Clock::now(), expired);
    if (!idle_.empty()) {
      h = std::move(idle_.back().handle);
      idle_.pop_back();
      --IdleInProcess();
    }
  }
  if (h) {
    // libcurl counts the requests it resent because a kept-alive connection
    // had died, and gives up at five, but only a reset sets the count back
    // (libcurl 7.88): a handle that lived through five such deaths failed
    // its next request at once with "Connection died, tried 5 times before
    // giving up". The reset keeps the connection, which lives in the
    // handle's multi handle, and takes every option, which are set again.
    curl_easy_reset(h->easy);
  } else {
    h = std::make_unique<CurlHandle>();
    h->easy = curl_easy_init();
    h->multi = curl_multi_init();
    if (!h->easy || !h->multi) return nullptr;
    // The multi handle's cache would keep a connection to every server the
    // handle ever reached (probes go to every host in turn) and hold them
    // after the servers closed them; one, the last, is all a reuse needs.
    curl_multi_setopt(h->multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  curl_easy_setopt(h->easy, CURLOPT_SHARE, share_);
  // Signals would be the only way libcurl times out name resolution
  // otherwise, and they do not mix with threads.
  curl_easy_setopt(h->easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h->easy, CURLOPT_ERRORBUFFER, h->errbuf);
  if (setup_) setup_(h->easy);
  return h;
}

void CurlPool::Return(std::unique_ptr<CurlHandle> handle) const {
  std::vector<Idle> expired;
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  TakeExpired(now, expired);
  if (idle_.size() < max_idle_) {
    if (IdleInProcess().fetch_add(1) < kMaxIdleInProcess) {
      idle_.push_back(Idle{std::move(handle), now});
    } else {
      --IdleInProcess();
    }
  }
  // A handle that found the pool full, and the expired ones, are destroyed
  // after the lock is released.
}

std::size_t CurlPool::IdleCount() const {
  std::vector<Idle> expired;
  std::lock_guard lock(mu_);
  TakeExpired(Clock::now(), expired);
  return idle_.size();
}

}  // namespace vmwp::vim
