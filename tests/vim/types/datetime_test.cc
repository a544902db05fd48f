#include "vim/types/datetime.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace vmwp::vim::types {
namespace {

using namespace std::chrono;

// Nanoseconds since the epoch of a UTC calendar time.
int64_t Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ns = 0) {
  auto tp = sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
  return duration_cast<nanoseconds>(tp.time_since_epoch()).count() + ns;
}

struct Case {
  std::string text;
  bool ok;
  int64_t want_ns;
};

class DateTimeTest : public ::testing::TestWithParam<Case> {};

TEST_P(DateTimeTest, Parses) {
  const Case& c = GetParam();
  auto r = ParseDateTime(c.text);
  ASSERT_EQ(r.ok(), c.ok) << c.text << " " << r.error().Text();
  if (!c.ok) {
    EXPECT_NE(r.error().Text().find(c.text), std::string::npos) << r.error().Text();
    return;
  }
  EXPECT_EQ(duration_cast<nanoseconds>(r->time_since_epoch()).count(), c.want_ns) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DateTimeTest,
    ::testing::Values(
        Case{"2024-01-15T10:00:00Z", true, Utc(2024, 1, 15, 10, 0, 0)},
        Case{"2026-12-15T08:52:54.269818675Z", true, Utc(2026, 12, 15, 8, 52, 54, 269818675)},
        Case{"2024-01-15T10:00:00.5-05:00", true, Utc(2024, 1, 15, 15, 0, 0, 500000000)},
        Case{"2024-01-15T00:30:00+05:30", true, Utc(2024, 1, 14, 19, 0, 0)},
        // No zone: the server's own UTC.
        Case{"2024-02-29T23:59:59", true, Utc(2024, 2, 29, 23, 59, 59)},
        // More digits than the clock holds are cut, not rounded.
        Case{"2024-01-15T10:00:00.1234567899Z", true, Utc(2024, 1, 15, 10, 0, 0, 123456789)},
        Case{"1970-01-01T00:00:00Z", true, 0}, Case{"2023-02-29T00:00:00Z", false, 0},
        Case{"2024-01-15 10:00:00Z", false, 0}, Case{"2024-01-15T10:00:00.Z", false, 0},
        Case{"2024-01-15T10:00Z", false, 0}, Case{"2024-01-15T10:00:00+0500", false, 0},
        Case{"", false, 0}, Case{"0001-01-01T00:00:00Z", false, 0}));

}  // namespace
}  // namespace vmwp::vim::types
