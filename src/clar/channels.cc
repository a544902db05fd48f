/*
 * Keeps one process-wide set of channel names behind a mutex; setting replaces all of them
 * together, and reading returns a copy.
 */
#include "clar/channels.h"

#include <mutex>

namespace vmwp::clar {
namespace {

std::mutex& Guard() {
  static std::mutex m;
  return m;
}

Channels& Value() {
  static Channels c;
  return c;
}

}  // namespace

void SetChannels(Channels channels) {
  std::lock_guard lock(Guard());
  Value() = std::move(channels);
}

Channels GetChannels() {
  std::lock_guard lock(Guard());
  return Value();
}

}  // namespace vmwp::clar
