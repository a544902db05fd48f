/*
 * Pins the text form of JSON times. FormatRFC3339 writes UTC with a fraction stripped of trailing
 * zeros, and ParseRFC3339 takes that form back and also accepts numeric offsets. A default Time is
 * year 1, distinct from the 1970 epoch.
 */
#include "json/time.h"

#include <gtest/gtest.h>

namespace vmwp::json {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using TP = std::chrono::system_clock::time_point;

TP At(int64_t secs, int64_t nanos) {
  return TP(std::chrono::duration_cast<TP::duration>(seconds(secs) + nanoseconds(nanos)));
}

TEST(TimeTest, FormatsUtcWithTrimmedFraction) {
  struct Case {
    TP tp;
    std::string want;
  };
  // At(-1, 500000000) is half a second before the epoch, so it must show as second 59 plus .5, not
  // as a negative fraction. 100 ns keeps its leading zeros: .0000001.
  const Case cases[] = {
      {At(1715000000, 0), "2024-05-06T12:53:20Z"},
      {At(1715000000, 123456789), "2024-05-06T12:53:20.123456789Z"},
      {At(1715000000, 120000000), "2024-05-06T12:53:20.12Z"},
      {At(1715000000, 100), "2024-05-06T12:53:20.0000001Z"},
      {At(0, 0), "1970-01-01T00:00:00Z"},
      {At(-1, 500000000), "1969-12-31T23:59:59.5Z"},
      {At(951782400, 0), "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRFC3339(c.tp), c.want);
  EXPECT_EQ(FormatRFC3339(Time()), "0001-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(Time(At(0, 0))), "1970-01-01T00:00:00Z");
}

TEST(TimeTest, ParsesWhatItFormatsAndOffsets) {
  struct Case {
    std::string in;
    std::string want;  // formatted back; "" for failure
  };
  // Offsets are subtracted to reach UTC: 14:53 at +02:00 is 12:53, and 00:00 at -01:30 is 01:30.
  // Year 1 parses because it is the zero Time, although year 500 is refused.
  const Case cases[] = {
      {"2024-05-06T12:53:20.123456789Z", "2024-05-06T12:53:20.123456789Z"},
      {"2024-05-06T14:53:20.5+02:00", "2024-05-06T12:53:20.5Z"},
      {"2024-05-06T00:00:00-01:30", "2024-05-06T01:30:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2024-02-30T00:00:00Z", ""},
      {"2023-02-29T00:00:00Z", ""},
      {"2024-05-06 12:53:20Z", ""},
      {"2024-05-06T12:53:20", ""},
      {"2024-05-06T12:53:20.Z", ""},
      {"0500-01-01T00:00:00Z", ""},  // outside what a time point holds
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.in);
    if (c.want.empty()) {
      EXPECT_FALSE(t.ok()) << c.in;
    } else {
      ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().Text();
      EXPECT_EQ(FormatRFC3339(*t), c.want);
    }
  }
  EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
}

}  // namespace
}  // namespace vmwp::json
