#include "vim/curl_pool.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include <openssl/crypto.h>

#include "runtime/task.h"

namespace vmwp::vim {

CurlHandle::~CurlHandle() {
  // The multi handle closes the kept connection, through the socket
  // callbacks that still point here.
  if (multi) curl_multi_cleanup(multi);
  if (easy) curl_easy_cleanup(easy);
}

bool CurlHandle::Quiet() const {
  std::array<pollfd, 4> fds{};
  const std::size_t n = std::min(sockets.size(), fds.size());
  for (std::size_t i = 0; i < n; ++i) fds[i] = pollfd{sockets[i], POLLIN | POLLRDHUP, 0};
  // Anything at all to report (readable, hung up, an error) means the
  // connection is not a quiet idle one.
  return n == 0 || ::poll(fds.data(), n, 0) == 0;
}

bool IdleBudget::TryTake() {
  if (taken_.fetch_add(1) < limit_) return true;
  --taken_;
  return false;
}

void IdleBudget::Give(std::size_t n) {
  taken_ -= n;
}

namespace {

// libcurl's own socket, made here so that the handle knows its connection's
// descriptor: libcurl tells an easy handle's socket only while the handle is
// in its multi handle.
curl_socket_t OpenSocket(void* user, curlsocktype, struct curl_sockaddr* addr) {
  const curl_socket_t fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  if (fd != CURL_SOCKET_BAD) static_cast<CurlHandle*>(user)->sockets.push_back(fd);
  return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
  auto& sockets = static_cast<CurlHandle*>(user)->sockets;
  sockets.erase(std::remove(sockets.begin(), sockets.end(), fd), sockets.end());
  return ::close(fd);
}

}  // namespace

CurlPool::CurlPool(std::size_t max_idle, std::chrono::nanoseconds max_idle_time,
                   std::function<void(CURL*)> setup, std::shared_ptr<IdleBudget> budget)
    : max_idle_(max_idle),
      max_idle_time_(max_idle_time),
      setup_(std::move(setup)),
      budget_(std::move(budget)) {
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
  Forget(idle_.size());
  idle_.clear();
  if (share_) curl_share_cleanup(share_);
}

void CurlPool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CurlPool*>(user)->share_locks_[data].lock();
}

void CurlPool::Unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlPool*>(user)->share_locks_[data].unlock();
}

void CurlPool::Forget(std::size_t n) const {
  if (budget_ && n > 0) budget_->Give(n);
}

void CurlPool::TakeUnusable(Clock::time_point now, std::vector<Idle>& dropped) const {
  auto unusable = [&](const Idle& i) {
    return now - i.since > max_idle_time_ || !i.handle->Quiet();
  };
  auto keep = std::stable_partition(idle_.begin(), idle_.end(),
                                    [&](const Idle& i) { return !unusable(i); });
  Forget(static_cast<std::size_t>(idle_.end() - keep));
  std::move(keep, idle_.end(), std::back_inserter(dropped));
  idle_.erase(keep, idle_.end());
}

std::unique_ptr<CurlHandle> CurlPool::Borrow(std::string_view key) const {
  std::vector<Idle> dropped;  // closed outside the lock
  std::unique_ptr<CurlHandle> h;
  {
    std::lock_guard lock(mu_);
    TakeUnusable(Clock::now(), dropped);
    auto pick = std::find_if(idle_.rbegin(), idle_.rend(),
                             [&](const Idle& i) { return i.handle->key == key; });
    if (pick == idle_.rend()) {
      pick = std::find_if(idle_.rbegin(), idle_.rend(),
                          [](const Idle& i) { return i.handle->sockets.empty(); });
    }
    // A full pool gives up its oldest connection; one with room makes a
    // new handle and keeps the connections to other servers.
    if (pick == idle_.rend() && !idle_.empty() && idle_.size() >= max_idle_) {
      pick = std::prev(idle_.rend());
    }
    if (pick != idle_.rend()) {
      auto at = std::next(pick).base();
      h = std::move(at->handle);
      idle_.erase(at);
      Forget(1);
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
  h->key = std::string(key);
  curl_easy_setopt(h->easy, CURLOPT_SHARE, share_);
  // Signals would be the only way libcurl times out name resolution
  // otherwise, and they do not mix with threads.
  curl_easy_setopt(h->easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h->easy, CURLOPT_ERRORBUFFER, h->errbuf);
  curl_easy_setopt(h->easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  curl_easy_setopt(h->easy, CURLOPT_OPENSOCKETDATA, h.get());
  curl_easy_setopt(h->easy, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
  curl_easy_setopt(h->easy, CURLOPT_CLOSESOCKETDATA, h.get());
  if (setup_) setup_(h->easy);
  return h;
}

void CurlPool::Return(std::unique_ptr<CurlHandle> handle) const {
  std::vector<Idle> dropped;
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  TakeUnusable(now, dropped);
  if (max_idle_ == 0) return;
  if (idle_.size() >= max_idle_) {
    // The one just used is likelier to be used again than the oldest.
    dropped.push_back(std::move(idle_.front()));
    idle_.erase(idle_.begin());
    Forget(1);
  }
  if (!budget_ || budget_->TryTake()) idle_.push_back(Idle{std::move(handle), now});
  // A handle that found the budget spent, and the dropped ones, are
  // destroyed after the lock is released.
}

std::size_t CurlPool::IdleCount() const {
  std::vector<Idle> dropped;
  std::lock_guard lock(mu_);
  TakeUnusable(Clock::now(), dropped);
  return idle_.size();
}

}  // namespace vmwp::vim
