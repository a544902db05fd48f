/*
 * Keeps one process-wide map from transaction identifier to the live tally, so code that holds
 * just the identifier can count into a run. A tally enters the map when constructed and leaves it
 * when destroyed; a report that finds no tally is dropped. Both counting functions take the map's
 * lock first and the tally's own lock second, an order that new code must keep.
 */
#include "broadcast/run_tally.h"

#include <functional>
#include <map>

namespace vmwp::broadcast {
namespace {

// The tallies of the runs in progress, by identifier. The lock is held for
// the lookup and the count, so a tally cannot go while it is counted.
std::mutex tallies_mu;
std::map<std::string, RunTally*, std::less<>>& Tallies() {
  // Never freed, so no static destructor can take the map from a task still reporting at exit.
  static auto* tallies = new std::map<std::string, RunTally*, std::less<>>;
  return *tallies;
}

}  // namespace

RunTally::RunTally(std::string transactionID) : transactionID_(std::move(transactionID)) {
  std::lock_guard lock(tallies_mu);
  Tallies()[transactionID_] = this;
}

RunTally::~RunTally() {
  std::lock_guard lock(tallies_mu);
  auto it = Tallies().find(transactionID_);
  // A later tally under the same identifier replaces the entry; the pointer test keeps the earlier
  // one from erasing it.
  if (it != Tallies().end() && it->second == this) Tallies().erase(it);
}

RunCounts RunTally::Counts() const {
  std::lock_guard lock(mu_);
  return counts_;
}

void CountOutcome(std::string_view transactionID, Outcome outcome) {
  std::lock_guard lock(tallies_mu);
  auto it = Tallies().find(transactionID);
  if (it == Tallies().end()) return;
  RunTally& tally = *it->second;
  std::lock_guard countLock(tally.mu_);
  switch (outcome) {
    case Outcome::kSent:
      ++tally.counts_.sent;
      break;
    case Outcome::kUnchanged:
      ++tally.counts_.unchanged;
      break;
    case Outcome::kRefused:
      ++tally.counts_.refused;
      break;
    case Outcome::kFailed:
      ++tally.counts_.failed;
      break;
  }
}

void CountHostsLeft(std::string_view transactionID, size_t busy, size_t skipped) {
  std::lock_guard lock(tallies_mu);
  auto it = Tallies().find(transactionID);
  if (it == Tallies().end()) return;
  RunTally& tally = *it->second;
  std::lock_guard countLock(tally.mu_);
  tally.counts_.busy += busy;
  tally.counts_.skipped += skipped;
}

}  // namespace vmwp::broadcast
