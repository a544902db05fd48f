// Where two JSON values differ, leaf by leaf, for a reader: the JSON pointer
// of each difference with the value before and after.
#pragma once

#include <string>
#include <vector>

#include "golden_records/normalise.h"

namespace vmwp::tools::golden {

struct LeafDifference {
  std::string pointer;  // "/body/services/3/state"; "" for the whole value
  std::string before;   // compact JSON text, or "(absent)"
  std::string after;
};

// Objects are compared key by key (a key only on one side is one
// difference; the same keys in another order is one difference at the
// object), arrays element by element, anything else as a whole.
std::vector<LeafDifference> Differences(const Json& before, const Json& after);

}  // namespace vmwp::tools::golden
