/*
 * Compares what the text and JSON encoders return with complete expected output, without a logger
 * or a file in between. The text tests run in a fixture that sets TZ for the test and puts it back
 * afterwards, because the zone is state of the whole process. The JSON test parses the line before
 * comparing, so spacing does not matter, but ordered_json objects also compare key order.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "logger/json_encoder.h"
#include "logger/text_encoder.h"

namespace vmwp::logger {
namespace {

using Clock = std::chrono::system_clock;

// 2024-01-31T08:15:00.000123Z; the text form uses local time, so the tests
// pin the zone.
const Clock::time_point kWhen = Clock::from_time_t(1706688900) + std::chrono::microseconds(123);

class TextEncoder : public ::testing::Test {
 protected:
  // Copies the value into a string, since a later setenv may invalidate the pointer from getenv.
  // An empty optional means TZ was unset, which differs from set but empty.
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // The tzset call makes the C library take up the new TZ before the next local time conversion.
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The default argument is evaluated where Here is called, so line() is the line of the caller and
// not of this function.
std::source_location Here(std::source_location l = std::source_location::current()) {
  return l;
}

TEST_F(TextEncoder, LaysOutEveryField) {
  Zone("UTC0");
  const std::source_location where = Here();
  const std::string loc = "logger/encoder_test.cc:" + std::to_string(where.line()) + ":";
  struct Case {
    Entry entry;
    std::string want;
  } cases[] = {
      {{kInfo, "tx-1", where, "hello"},
       "2024/01/31 08:15:00.000123 host SVC tx-1 " + loc + " INFO   hello\n"},
      {{kError, "vmware-plugin", where, "DataNotRetrivedErr boom"},
       "2024/01/31 08:15:00.000123 host SVC vmware-plugin " + loc +
           " ERROR  DataNotRetrivedErr boom\n"},
      // An empty transaction id leaves two blanks in a row.
      {{kWarn, "", where, "w"}, "2024/01/31 08:15:00.000123 host SVC  " + loc + " WARN   w\n"},
      // A message with its own line end gets no second one.
      {{kDebug, "t", where, "two\n"},
       "2024/01/31 08:15:00.000123 host SVC t " + loc + " DEBUG  two\n"},
      {{kFatal, "t", std::source_location(), " x"},
       "2024/01/31 08:15:00.000123 host SVC t ????:0: FATAL   x\n"},
      {{LogLevel{}, "t", where, "unset level prints as INFO"},
       "2024/01/31 08:15:00.000123 host SVC t " + loc + " INFO   unset level prints as INFO\n"},
  };
  // Level names are padded to six characters and followed by a blank: INFO gets three blanks
  // before the message, ERROR two. The FATAL case shows three because its message starts with a
  // blank of its own.
  for (const Case& c : cases) EXPECT_EQ(EncodeText(kWhen, "host", "SVC", c.entry), c.want);
}

TEST_F(TextEncoder, UsesLocalTime) {
  Zone("CET-1");  // UTC+1 all year
  const std::string line = EncodeText(kWhen, "h", "s", Entry{kInfo, "t", Here(), "m"});
  // The first 26 characters are the stamp: 19 for date and time, the point and six digits. 08:15
  // UTC becomes 09:15.
  EXPECT_EQ(line.substr(0, 26), "2024/01/31 09:15:00.000123");
}

TEST(JSONEncoder, WritesOnlyNonEmptyFields) {
  contextutil::Data id;
  id.PartnerID = "p1";
  id.SiteID = "s1";
  id.RequestID = "r1";
  Service svc{"VMWARE-PLUGIN", "1.2", "", "", "abc", "", "prod"};
  Event ev;
  ev.Data.emplace_back("hostAddress", "10.0.0.1");

  const std::source_location where = Here();
  const std::string caller = "logger/encoder_test.cc:" + std::to_string(where.line());
  std::string line = EncodeJSON(Entry{kWarn, "tx-9", where, "disk low", &id}, ev, "esx", svc);
  ASSERT_TRUE(line.ends_with("}\n"));
  // The first line end is also the last character, so the record stays on one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  auto got = nlohmann::ordered_json::parse(line);
  auto want = nlohmann::ordered_json::parse(R"({
    "Caller": ")" + caller + R"(",
    "Event": {"Type": "WARN", "Message": "disk low", "hostAddress": "10.0.0.1"},
    "Host": {"HostName": "esx"},
    "Service": {"Name": "VMWARE-PLUGIN", "Version": "1.2", "CommitId": "abc", "Environment": "prod"},
    "Resource": {"PartnerId": "p1", "CorrelationId": "tx-9", "SiteId": "s1", "RequestId": "r1"}
  })");
  EXPECT_EQ(got, want) << line;

  // The identity's own transaction id wins over the caller's.
  id.TransactionID = "ctx-tx";
  // The event, host and service are empty here, so their sections must vanish rather than appear
  // as empty objects.
  got = nlohmann::ordered_json::parse(
      EncodeJSON(Entry{kWarn, "tx-9", where, "m", &id}, {}, "", Service{}));
  EXPECT_EQ(got["Resource"]["CorrelationId"], "ctx-tx");
  EXPECT_FALSE(got.contains("Host"));
  EXPECT_FALSE(got.contains("Service"));
}

}  // namespace
}  // namespace vmwp::logger
