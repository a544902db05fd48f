// What became of the records of one run of a kind: sent (the agent core
// accepted them), unchanged (held back by their checksum), refused (the
// agent core answered other than 200) or failed (not encoded or not
// delivered); and the hosts the run handed nothing over for: those still
// busy when it stopped waiting for them (their records follow on their own)
// and those it skipped, still busy with an earlier run. A run counts them
// itself and hands them back with its result; the loop logs one line of
// them and the status route shows the last.
#pragma once

#include <cstddef>
#include <mutex>

namespace vmwp::broadcast {

// What became of one record handed to the delivery service.
enum class Delivery {
  kAccepted,   // the agent core answered 200
  kUnchanged,  // not sent: the agent core already holds this content
  kRefused,    // sent, and the agent core answered other than 200
  kFailed,     // not encoded, or not delivered
};

struct RunCounts {
  size_t sent = 0;
  size_t unchanged = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t busy = 0;     // hosts
  size_t skipped = 0;  // hosts

  // One record per host (and per vCenter for vCenter information).
  size_t records() const { return sent + unchanged + refused + failed; }
  void Add(Delivery outcome);
  friend bool operator==(const RunCounts&, const RunCounts&) = default;
};

// The counts of one run as its hosts' tasks settle their records. Shared by
// the run and those tasks; a host that hands its records over after the run
// returned counts into a counter nobody reads any more.
class RunCounter {
 public:
  void Add(Delivery outcome);
  void HostsLeft(size_t busy, size_t skipped);
  RunCounts Counts() const;

 private:
  mutable std::mutex mu_;
  RunCounts counts_;  // guarded by mu_
};

}  // namespace vmwp::broadcast
