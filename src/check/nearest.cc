/*
 * Suggests the known name closest to a misspelt one, by Levenshtein distance without regard to
 * case.
 */
#include "check/nearest.h"

#include <algorithm>
#include <numeric>

#include "runtime/strings.h"

namespace vmwp::check {

size_t EditDistanceFold(std::string_view a, std::string_view b) {
  // One row of the distance table at a time.
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, because the next column needs the previous row's value
      // as its diagonal.
      const size_t above = row[j];
      const bool same = runtime::ToLower(a[i - 1]) == runtime::ToLower(b[j - 1]);
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  // Words under 9 letters may be 2 edits away, a 12-letter word 4. Beyond that the result is
  // empty; on a tie the earlier candidate stays.
  const size_t limit = std::max<size_t>(2, word.size() / 3);
  std::string best;
  size_t bestDistance = limit + 1;
  for (const std::string& c : candidates) {
    const size_t d = EditDistanceFold(word, c);
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace vmwp::check
