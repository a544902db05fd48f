// Waiting in a test for something that happens on another thread or in
// another process.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vmwp::testsupport {

// Polls `condition` every `poll` until it holds (true) or `limit` passed
// (false, after one last look).
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return condition();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace vmwp::testsupport
