#include "utils/transaction_id.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vmwp::utils {
namespace {

TEST(TransactionIDTest, IsLowerCaseVersion4UUID) {
  // Version nibble 4; variant bits 10, so the first digit of the fourth group
  // is one of 8, 9, a, b.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (int i = 0; i < 200; ++i) {
    std::string id = GetTransactionID();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
  }
}

TEST(TransactionIDTest, RandomBitsVary) {
  // Every one of the 122 random bits must take both values over a few hundred
  // identifiers; a stuck nibble or a constant group would fail this.
  std::string ones(36, '\0'), zeros(36, '\xff');
  for (int i = 0; i < 500; ++i) {
    std::string id = GetTransactionID();
    for (size_t j = 0; j < id.size(); ++j) {
      if (id[j] == '-') continue;
      int v = std::stoi(std::string(1, id[j]), nullptr, 16);
      ones[j] = static_cast<char>(ones[j] | v);
      zeros[j] = static_cast<char>(zeros[j] & v);
    }
  }
  for (size_t j = 0; j < 36; ++j) {
    if (j == 8 || j == 13 || j == 18 || j == 23) continue;
    if (j == 14) continue;                 // version digit, fixed
    int fixed_mask = j == 19 ? 0xC : 0x0;  // variant bits, fixed
    EXPECT_EQ(ones[j] | fixed_mask, 0xF) << "position " << j;
    EXPECT_EQ(zeros[j] & ~fixed_mask & 0xF, 0) << "position " << j;
  }
}

TEST(TransactionIDTest, UniqueAcrossThreads) {
  std::mutex mu;
  std::set<std::string> seen;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      std::vector<std::string> mine;
      for (int i = 0; i < 1000; ++i) mine.push_back(GetTransactionID());
      std::lock_guard<std::mutex> lock(mu);
      seen.insert(mine.begin(), mine.end());
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(seen.size(), 4000u);
}

}  // namespace
}  // namespace vmwp::utils
