#include "runtime/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vmwp::runtime {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// The handler only writes a byte to a pipe; a watcher thread does the rest
// outside signal context.
std::atomic<int> wake_fd{-1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char b = 1;
  // A full pipe already holds a wake-up; dropping this one loses nothing.
  [[maybe_unused]] ssize_t n = write(wake_fd.load(std::memory_order_relaxed), &b, 1);
  errno = saved;
}

class Interrupts {
 public:
  static Interrupts& Get() {
    static Interrupts* i = new Interrupts();  // never destroyed: its thread runs until exit
    return *i;
  }

  std::uint64_t Subscribe(CancelFunc cancel) {
    std::lock_guard<std::mutex> g(mu_);
    if (subs_.empty()) Intercept();
    subs_.emplace(next_id_, std::move(cancel));
    return next_id_++;
  }

  void Unsubscribe(std::uint64_t id) {
    std::lock_guard<std::mutex> g(mu_);
    if (subs_.erase(id) > 0 && subs_.empty()) Release();
  }

 private:
  Interrupts() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    wake_fd.store(fds[1], std::memory_order_relaxed);
    std::thread([this, rd = fds[0]] { Watch(rd); }).detach();
  }

  void Intercept() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &sa, &previous_[i]);
    }
  }

  // Back to what the signals did before we took them: normally the default
  // action.
  void Release() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
  }

  void Watch(int rd) {
    for (;;) {
      char buf[64];
      ssize_t n = read(rd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::map<std::uint64_t, CancelFunc> fired;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (subs_.empty()) continue;  // raced with the last unsubscribe
        // Let go of the signals before anyone sees a context end, so that a
        // second one always gets the default action and stops the process.
        Release();
        fired.swap(subs_);
      }
      for (auto& [id, cancel] : fired) cancel();
    }
  }

  std::mutex mu_;
  std::map<std::uint64_t, CancelFunc> subs_;              // guarded by mu_
  std::uint64_t next_id_ = 0;                             // guarded by mu_
  struct sigaction previous_[std::size(kStopSignals)]{};  // guarded by mu_
};

struct ProcessLife {
  Context ctx;
  CancelFunc end;
};

ProcessLife& Life() {
  // Never destroyed: tasks may still read it while the process exits.
  static ProcessLife* life = [] {
    auto [ctx, end] = WithCancel(Context::Background());
    return new ProcessLife{ctx, end};
  }();
  return *life;
}

}  // namespace

const Context& ProcessContext() {
  return Life().ctx;
}

void EndProcessContext() {
  Life().end();
}

std::pair<Context, CancelFunc> NotifyInterrupt() {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Interrupts& in = Interrupts::Get();
  const std::uint64_t id = in.Subscribe(cancel);
  return {ctx, [&in, id, cancel] {
            in.Unsubscribe(id);
            cancel();
          }};
}

}  // namespace vmwp::runtime
