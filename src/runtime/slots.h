// A number of places shared by several users, such as the host collections
// of every kind's runs: a user takes a place before it begins and gives it
// back when done, so that however many users there are, no more than that
// number work at once. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "runtime/context.h"

namespace vmwp::runtime {

class Slots {
 public:
  explicit Slots(std::size_t places);

  // Takes a place, waiting for one until `until` at most: false when none
  // came free by then.
  bool TakeUntil(std::chrono::steady_clock::time_point until);
  // Takes a place, waiting for one while `ctx` lasts: false when it ended
  // first.
  bool Take(const Context& ctx);
  // Gives back a place taken.
  void Give();
  std::size_t Free() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::size_t free_;
};

}  // namespace vmwp::runtime
