// What became of the records of one run of a kind: sent (the agent core
// accepted them), unchanged (held back by their checksum), refused (the
// agent core answered other than 200) or failed (not encoded or not
// delivered). The loop counts each run and logs one line of the counts.
//
// A run is known by its transaction identifier, which every record of the
// run carries in its "X-Request-Id" header: whoever settles a record's
// fate, on whatever task, reports it with that identifier, so no interface
// between a broadcaster and the delivery service changes for the count.
// Records whose identifier no run is counting (the real-time sender's, and
// those of a host that a run stopped waiting for and that delivers after
// the run ended) are not counted.
//
// Besides the records, a run counts the hosts it handed nothing over for:
// those still busy when it stopped waiting for them (their records follow
// on their own) and those it skipped, still busy with an earlier run.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace vmwp::broadcast {

enum class Outcome { kSent, kUnchanged, kRefused, kFailed };

struct RunCounts {
  size_t sent = 0;
  size_t unchanged = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t busy = 0;     // hosts
  size_t skipped = 0;  // hosts

  // One record per host (and per vCenter for vCenter information).
  size_t records() const { return sent + unchanged + refused + failed; }
  friend bool operator==(const RunCounts&, const RunCounts&) = default;
};

// Adds one record's outcome to the run counted under `transactionID`, if
// any. Safe from any task.
void CountOutcome(std::string_view transactionID, Outcome outcome);
// Adds the hosts a run left busy or skipped to the run counted under
// `transactionID`, if any.
void CountHostsLeft(std::string_view transactionID, size_t busy, size_t skipped);

// Counts the outcomes reported under `transactionID` from construction to
// destruction. One tally per identifier at a time.
class RunTally {
 public:
  explicit RunTally(std::string transactionID);
  ~RunTally();
  RunTally(const RunTally&) = delete;
  RunTally& operator=(const RunTally&) = delete;

  RunCounts Counts() const;

 private:
  friend void CountOutcome(std::string_view, Outcome);
  friend void CountHostsLeft(std::string_view, size_t, size_t);
  const std::string transactionID_;
  mutable std::mutex mu_;
  RunCounts counts_;
};

}  // namespace vmwp::broadcast
