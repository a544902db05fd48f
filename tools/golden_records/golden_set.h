// A set of scenarios, each reduced to its distinct normalised records per
// group: what a capture (a folder of <Suite>.<Test>.jsonl record files, as
// the end-to-end tests write them with VMWP_GOLDEN_DIR set) or a committed
// golden set holds. Periodic messages repeat a number of times that depends
// on timing, so sets are compared, never counts or order.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "golden_records/normalise.h"
#include "runtime/error.h"

namespace vmwp::tools::golden {

struct Entry {
  Json record;            // normalised
  bool optional = false;  // seen in some baseline captures, not in all
};
// Distinct records of a group by their compact text.
using Records = std::map<std::string, Entry>;
using Scenario = std::map<Group, Records>;
// By scenario name, <Suite>.<Test>.
using Scenarios = std::map<std::string, Scenario>;

// Reads every *.jsonl file of `dir`: a record file of the agent-core
// stand-in (normalised here) or a golden file (one {"path", "kind", "host",
// "optional"?, "record"} per line). Lines that are not JSON objects are an
// error: a capture that was cut short should not pass as a smaller one.
runtime::Result<Scenarios> ReadScenarios(const std::filesystem::path& dir);

// The union of several captures of one baseline; a record missing from any
// of them is optional, as is every record of a scenario missing from one.
Scenarios Merge(const std::vector<Scenarios>& captures);

// Writes one golden file per scenario, its lines sorted, so that a change
// of the set shows as a small diff.
// Returns no error on success.
runtime::Error WriteGolden(const Scenarios& scenarios, const std::filesystem::path& dir);

struct Comparison {
  int scenarios = 0;    // compared
  int differing = 0;    // scenarios with any difference
  int differences = 0;  // records added, changed or gone
};

// Compares `after` with `before`: a record of `after` that `before` does
// not hold (as required or optional) is a difference, shown against the
// most similar record of its group before; a required record of `before`
// that `after` lacks is one too. Writes a readable report to `out`.
Comparison Compare(const Scenarios& before, const Scenarios& after, std::ostream& out);

}  // namespace vmwp::tools::golden
