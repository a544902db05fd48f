/*
 * Checks how configuration text and empty settings turn into usable logger settings. Levels and
 * destinations are parsed from raw JSON tokens, and input that matches nothing falls back to INFO
 * or FILE instead of failing. WithDefaults and FromLimits then replace empty or non-positive
 * values, and these tests pin the numbers they put in.
 */
#include "logger/level.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "logger/config.h"
#include "logger/process_info.h"
#include "logger/rotating_file.h"

namespace vmwp::logger {
namespace {

// Case and blanks are ignored, both outside the quotes and inside them, so a quoted " warn " still
// gives WARN. Unknown words, numbers, null and an empty token all give INFO.
TEST(LogLevelFromJSON, ReadsTokensLeniently) {
  struct Case {
    std::string_view token;
    LogLevel want;
  } cases[] = {
      {"\" warn \"", kWarn}, {"  \"warn\"\n", kWarn}, {"5", kInfo},          {"\"debug\"", kDebug},
      {"\"OFF\"", kOff},     {"\"Fatal\"", kFatal},   {"\"error\"", kError}, {"\"trace\"", kTrace},
      {"\"INFO\"", kInfo},   {"\"verbose\"", kInfo},  {"null", kInfo},       {"", kInfo},
      {"warn", kInfo},  // not a JSON string: no match
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogLevelFromJSON(c.token).name, c.want.name) << "token: " << c.token;
  }
}

TEST(LogLevel, TableAndUnsetLevel) {
  struct Case {
    LogLevel level;
    int order;
    std::string_view name, value;
  } cases[] = {
      {kOff, 0, "OFF   ", "\"OFF\""},      {kFatal, 10, "FATAL ", "\"FATAL\""},
      {kError, 20, "ERROR ", "\"ERROR\""}, {kWarn, 30, "WARN  ", "\"WARN\""},
      {kInfo, 40, "INFO  ", "\"INFO\""},   {kDebug, 50, "DEBUG ", "\"DEBUG\""},
      {kTrace, 60, "TRACE ", "\"TRACE\""},
  };
  // A higher order means more output, from OFF at 0 to TRACE at 60. Names are padded to six
  // characters so that log columns line up, and ToJSON leaves the padding out. Parsing that value
  // again must give an equal level.
  for (const Case& c : cases) {
    EXPECT_EQ(c.level.order, c.order);
    EXPECT_EQ(c.level.name, c.name);
    EXPECT_EQ(c.level.ToJSON(), c.value);
    EXPECT_EQ(LogLevelFromJSON(c.value), c.level);
  }
  // A default-constructed level counts as unset but acts as INFO, so callers can filter by it
  // without a check of their own.
  LogLevel unset;
  EXPECT_FALSE(unset.IsSet());
  EXPECT_EQ(unset.Effective(), kInfo);
  EXPECT_EQ(unset.TrimmedName(), "INFO");
  EXPECT_EQ(kWarn.TrimmedName(), "WARN");
}

TEST(DestinationFromJSON, UnknownMeansFile) {
  struct Case {
    std::string_view token;
    Destination want;
  } cases[] = {
      {"\"FILE\"", kFile},       {" \"stdout\" ", kStdout}, {"\"StdErr\"", kStderr},
      {"\"discard\"", kDiscard}, {"\"syslog\"", kFile},     {"3", kFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DestinationFromJSON(c.token), c.want) << "token: " << c.token;
  }
  EXPECT_EQ(Destination{}.Effective(), kFile);
  // A value that is none of the known destinations also falls back to the file.
  EXPECT_EQ((Destination{7, "\"X\""}.Effective()), kFile);
  EXPECT_EQ(kStderr.Effective(), kStderr);
}

TEST(WithDefaults, FillsEveryEmptyField) {
  Config c = WithDefaults(Config{});
  EXPECT_EQ(c.Name, ProcessName());
  EXPECT_EQ(c.FileName,
            (std::filesystem::path(ExecutableDir()) / (ProcessName() + ".log")).string());
  EXPECT_EQ(c.MaxSize, 20);
  EXPECT_EQ(c.MaxAge, 30);
  EXPECT_EQ(c.MaxBackups, 5);
  EXPECT_EQ(c.ServiceName, ProcessName());
  EXPECT_EQ(c.Filler, "-");
  EXPECT_EQ(c.LogLevel, kInfo);
  EXPECT_EQ(c.Destination, kFile);
  EXPECT_EQ(c.LogFormat, "Text");
  EXPECT_TRUE(c.ServiceVersion.empty());
}

TEST(WithDefaults, KeepsGivenValuesAndNamesOtherLoggersFiles) {
  Config in;
  in.Name = "audit trail";
  in.MaxSize = -1;
  in.MaxAge = 2;
  in.MaxBackups = 1;
  in.ServiceName = "VMWARE-PLUGIN";
  in.LogLevel = kDebug;
  in.Destination = kStdout;
  in.LogFormat = "JSON";
  Config c = WithDefaults(in);
  // The logger's name is appended to the process name with its blanks removed: "audit trail" gives
  // "-audittrail.log". That keeps its file apart from the default logger's. The negative MaxSize
  // is treated like an empty one and becomes 20.
  EXPECT_EQ(
      c.FileName,
      (std::filesystem::path(ExecutableDir()) / (ProcessName() + "-audittrail.log")).string());
  EXPECT_EQ(c.MaxSize, 20);
  EXPECT_EQ(c.MaxAge, 2);
  EXPECT_EQ(c.MaxBackups, 1);
  EXPECT_EQ(c.ServiceName, "VMWARE-PLUGIN");
  EXPECT_EQ(c.LogLevel, kDebug);
  EXPECT_EQ(c.Destination, kStdout);
  EXPECT_EQ(c.LogFormat, "JSON");
}

TEST(RotatingFileOptions, NonPositiveLimitsTakeDefaults) {
  auto d = RotatingFileOptions::FromLimits("x.log", 0, 0, 0);
  EXPECT_EQ(d.maxBytes, 20 * 1024 * 1024);
  EXPECT_EQ(d.maxBackups, 5);
  EXPECT_EQ(d.maxAge, std::chrono::hours(30 * 24));
  // The limits are megabytes, backups and days, in that order: 50 becomes 50 * 1024 * 1024 =
  // 52428800 bytes, and 2 days become 48 hours.
  auto g = RotatingFileOptions::FromLimits("x.log", 50, 1, 2);
  EXPECT_EQ(g.maxBytes, 50 * 1024 * 1024);
  EXPECT_EQ(g.maxBackups, 1);
  EXPECT_EQ(g.maxAge, std::chrono::hours(48));
}

}  // namespace
}  // namespace vmwp::logger
