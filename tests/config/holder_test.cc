/*
 * Replaces the record in one sConfig 2000 times while three threads keep reading it, and checks
 * that no reader sees parts of two records.
 */
#include "config/holder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vmwp::config {
namespace {

TEST(HolderTest, ReadersSeeWholeRecordsWhileReplaced) {
  sConfig holder;
  EXPECT_EQ(holder.Get(), nullptr);
  auto make = [](int n) {
    auto c = std::make_shared<Config>();
    // Number and name carry the same n, so a mixed record shows.
    c->WebFunctionCallAttempt = n;
    c->WebFunctionName = "name-" + std::to_string(n);
    return std::shared_ptr<const Config>(std::move(c));
  };
  // Needed before the readers start: the holder begins null, and they dereference what Get
  // returns.
  holder.ReplaceConfig(make(0));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> mismatches{0};
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto c = holder.Get();
        if (c->WebFunctionName != "name-" + std::to_string(c->WebFunctionCallAttempt)) {
          ++mismatches;
        }
      }
    });
  }
  for (int n = 1; n <= 2000; ++n) holder.ReplaceConfig(make(n));
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(holder.Get()->WebFunctionCallAttempt, 2000);
  EXPECT_EQ(&Holder(), &Holder());
}

}  // namespace
}  // namespace vmwp::config
