/*
 * Tests an edit distance that ignores case and the lookup that offers the closest candidate for a
 * mistyped word, or an empty string when none is near enough.
 */
#include "check/nearest.h"

#include <gtest/gtest.h>

namespace vmwp::check {
namespace {

TEST(NearestTest, EditDistanceIgnoresCase) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  // Two swapped letters count as two edits, not one: "sevrice" turns into "service" by replacing
  // both the v and the r.
  const Case cases[] = {
      {"", "", 0},
      {"abc", "", 3},
      {"", "abc", 3},
      {"logLevel", "LOGLEVEL", 0},
      {"logLevl", "logLevel", 1},
      {"sevrice", "service", 2},
      {"kitten", "sitting", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistanceFold(c.a, c.b), c.distance) << c.a << " / " << c.b;
  }
}

TEST(NearestTest, GivesTheClosestNearEnoughCandidate) {
  const std::vector<std::string> keys{"pingInterval", "maxAttemptInterval", "vcInterval"};
  struct Case {
    const char* word;
    const char* nearest;
  };
  const Case cases[] = {
      {"pingIntervall", "pingInterval"},
      {"PINGINTERVAL", "pingInterval"},
      {"vcIntervals", "vcInterval"},
      {"maxAttemptInterva", "maxAttemptInterval"},
      {"ping", ""},  // eight edits from the nearest: no hint
      {"zzzzzz", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Nearest(c.word, keys), c.nearest) << c.word;
  // Without candidates the answer is empty too, not a failure.
  EXPECT_EQ(Nearest("ab", {}), "");
}

}  // namespace
}  // namespace vmwp::check
