// The closest of a set of names to a mistyped one, for "did you mean"
// hints: the edit distance ignores case, and a candidate too far from the
// word (more than a third of its length, at least two edits) is no hint.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vmwp::check {

// Levenshtein distance between `a` and `b`, letters compared without
// regard to case.
size_t EditDistanceFold(std::string_view a, std::string_view b);

// The candidate nearest to `word`, or empty when none is near enough. Ties
// go to the earlier candidate.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace vmwp::check
