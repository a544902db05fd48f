/*
 * Runs loggers through the registry and checks the exact lines they write, their filtering and
 * what happens when they are reconfigured. In most tests Captured registers a discarding logger,
 * swaps in a capture writer and lets the test read the writes back. Registered loggers stay in the
 * process after a test ends, so the tests use distinct names. Two tests work on the default
 * logger, and the first of them needs that logger not to exist yet.
 */
#include "logger/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "logger/capture_writer.h"
#include "logger/logger_impl.h"
#include "logger/process_info.h"
#include "support/temp_dir.h"

namespace vmwp::logger {
namespace {

namespace fs = std::filesystem;
using testing::CaptureWriter;
using testsupport::TempDir;

// A registered logger of that name writing into a capture.
std::pair<std::shared_ptr<Log>, std::shared_ptr<CaptureWriter>> Captured(const std::string& name,
                                                                         LogLevel level = kInfo) {
  Config c;
  c.Name = name;
  c.ServiceName = "VMWARE-PLUGIN";
  c.Destination = kDiscard;
  c.LogLevel = level;
  // Update, unlike Create, accepts a name that is already registered, so a test can call Captured
  // again with the same name and a different level.
  auto [log, err] = Update(c);
  EXPECT_TRUE(err.ok()) << err.Text();
  auto capture = std::make_shared<CaptureWriter>();
  // The capture is attached after Update, because Update sets up the output anew and closes the
  // writer it finds.
  log->SetWriter(capture);
  return {log, capture};
}

// Falls back to the same "-" that WithDefaults gives as Filler, so the expected lines also hold on
// a machine without a readable host name.
std::string Host() {
  return HostName().value_or("-");
}

TEST(Logger, ErrorLineIsExact) {
  auto [log, out] = Captured("line");
  // The clock the logger reads: time() may run a tick behind it.
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const auto before = now();
  // clang-format off
  log->Error("vmware-plugin", "DataNotRetrivedErr", "Error while reading config: %v", runtime::Error::New("open cfg.json: no such file")); const int line = __LINE__;
  // clang-format on
  const auto after = now();

  auto writes = out->Writes();
  ASSERT_EQ(writes.size(), 1u);
  std::smatch m;
  // The first group is the stamp down to the second, the second group everything after the
  // microseconds. [^]* is used because a dot would not match the line end that closes the record.
  ASSERT_TRUE(std::regex_match(
      writes[0], m, std::regex(R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})\.\d{6} ([^]*))")))
      << writes[0];
  std::tm tm{};
  std::istringstream(m[1].str()) >> std::get_time(&tm, "%Y/%m/%d %H:%M:%S");
  // With -1 mktime works out itself whether daylight saving applies. The zero from the initializer
  // would claim standard time and put a summer stamp an hour off.
  tm.tm_isdst = -1;
  const std::time_t stamped = std::mktime(&tm);  // local time, as written
  // Both bounds are inclusive, since the whole test usually runs within one second.
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  EXPECT_EQ(m[2].str(), Host() + " VMWARE-PLUGIN vmware-plugin logger/registry_test.cc:" +
                            std::to_string(line) +
                            ": ERROR  DataNotRetrivedErr Error while reading config: open "
                            "cfg.json: no such file\n");
}

// The part after the time stamp.
std::string Tail(const std::string& line) {
  // Skips the 26 characters of the stamp and the blank after them.
  return line.substr(27);
}

TEST(Logger, MessagesAndCodes) {
  auto [log, out] = Captured("messages");
  // clang-format off
  log->Info("t1", "plain %s %d", "text", 7); const int l1 = __LINE__;
  // Both the transaction id and the code are empty here, and each still keeps its blank. The
  // expected line therefore has two blanks before the file name and three after ERROR: one of
  // padding, one separator and one after the empty code.
  log->Error("", "", "no code"); const int l2 = __LINE__;
  // Fatal only writes a line; the process goes on to the next call. The message's own line end
  // must not be doubled.
  log->Fatal("t3", "WebFunctionErr", "ends with newline\n"); const int l3 = __LINE__;
  log->Warn("t4", std::string("from a std::string")); const int l4 = __LINE__;
  // clang-format on
  const std::string p = Host() + " VMWARE-PLUGIN ";
  const std::string f = " logger/registry_test.cc:";
  auto w = out->Writes();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(Tail(w[0]), p + "t1" + f + std::to_string(l1) + ": INFO   plain text 7\n");
  EXPECT_EQ(Tail(w[1]), p + f + std::to_string(l2) + ": ERROR   no code\n");
  EXPECT_EQ(Tail(w[2]),
            p + "t3" + f + std::to_string(l3) + ": FATAL  WebFunctionErr ends with newline\n");
  EXPECT_EQ(Tail(w[3]), p + "t4" + f + std::to_string(l4) + ": WARN   from a std::string\n");
}

// A helper that logs for its caller forwards the Format, and with it the
// caller's location.
void LogFor(Log& log, Format f) {
  // Passes f on unchanged. It was built from the literal in the caller's argument list, and the
  // location it carries comes from there.
  log.InfoWithLevel("t", 1, f);
}

TEST(Logger, ForwardedFormatKeepsTheCallersLocation) {
  auto [log, out] = Captured("forward");
  // clang-format off
  LogFor(*log, "via helper"); const int line = __LINE__;
  // clang-format on
  auto w = out->Writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NE(w[0].find("logger/registry_test.cc:" + std::to_string(line) + ": INFO   via helper"),
            std::string::npos)
      << w[0];
}

TEST(Logger, FiltersByLevel) {
  struct Case {
    LogLevel configured;
    std::vector<std::string> want;  // levels that write, in call order
  } cases[] = {
      {kInfo, {"INFO", "WARN", "ERROR", "FATAL"}},
      {LogLevel{}, {"INFO", "WARN", "ERROR", "FATAL"}},
      {kOff, {}},
      {kFatal, {"FATAL"}},
      {kWarn, {"WARN", "ERROR", "FATAL"}},
      {kTrace, {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"}},
  };
  for (const Case& c : cases) {
    // Each round reconfigures the same logger but gets a new capture, so got holds the lines of
    // this case alone.
    auto [log, out] = Captured("filter", c.configured);
    log->Trace("t", "TRACE");
    log->Debug("t", "DEBUG");
    log->Info("t", "INFO");
    log->Warn("t", "WARN");
    log->Error("t", "c", "ERROR");
    log->Fatal("t", "c", "FATAL");
    std::vector<std::string> got;
    for (const std::string& w : out->Writes()) {
      // Cuts out the last word without the line end. In a line of 50 characters whose last blank
      // is at 44, it takes 4 characters from 45 and leaves the line end at 49. This works because
      // the messages contain no blanks.
      got.push_back(w.substr(w.rfind(' ') + 1, w.size() - w.rfind(' ') - 2));
    }
    EXPECT_EQ(got, c.want) << "configured " << c.configured.Effective().name;
    // An unset level is reported as the INFO it acts as, not as unset.
    EXPECT_EQ(log->LogLevel(), c.configured.Effective());
  }
}

TEST(Logger, CFormsTakeTheTransactionFromTheIdentity) {
  auto [log, out] = Captured("identity");
  // The C forms take no transaction id of their own, so the id in the written line can come only
  // from this identity.
  contextutil::Data id = contextutil::ForTransaction("from-identity");
  log->InfoC(id, "hi");
  log->ErrorC(id, "HostNotFoundError", "host %s", "h1");
  auto w = out->Writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NE(w[0].find(" from-identity logger/"), std::string::npos) << w[0];
  EXPECT_TRUE(w[1].ends_with("ERROR  HostNotFoundError host h1\n")) << w[1];
}

TEST(Logger, WithSharesOutputAndCarriesData) {
  auto [log, out] = Captured("with");
  Config c;
  c.Name = "with";
  c.Destination = kDiscard;
  c.LogFormat = "JSON";
  ASSERT_TRUE(Update(c).error.ok());
  // The Update that switches to JSON replaced the capture, so it is attached again. The checks
  // below rely on it still recording after it has been closed.
  log->SetWriter(out);
  // The copy gets extra data and an identity, while the original must stay as it was. The copy is
  // then called with an empty transaction id, so the "x" in its line comes from the identity.
  auto copy = log->With({WithData("site", "s-1"), WithIdentity(contextutil::ForTransaction("x"))});
  copy->Info("", "from copy");
  log->Info("t", "from original");
  auto w = out->Writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NE(w[0].find(R"("site":"s-1")"), std::string::npos) << w[0];
  EXPECT_NE(w[0].find(R"("CorrelationId":"x")"), std::string::npos) << w[0];
  EXPECT_EQ(w[1].find("site"), std::string::npos) << w[1];
  // Both write to one and the same writer object, so the two lines land in the same capture in
  // call order.
  EXPECT_EQ(copy->GetWriter(), log->GetWriter());

  contextutil::Data id;
  id.PartnerID = "p-7";
  id.TransactionID = "evt-tx";
  Event ev;
  ev.Source = "inventory";
  ev.Message = "prepared";
  ev.Error.ID = "E1";
  // The event has no type, and the line is expected to say INFO. Its transaction comes from the
  // identity, and the Error object holds just the ID because its other fields are empty.
  log->LogEvent(id, ev);
  w = out->Writes();
  ASSERT_EQ(w.size(), 3u);
  for (const char* part :
       {R"("Source":"inventory")", R"("Type":"INFO")", R"("Message":"prepared")",
        R"("Error":{"ID":"E1"})", R"("PartnerId":"p-7")", R"("CorrelationId":"evt-tx")"}) {
    EXPECT_NE(w[2].find(part), std::string::npos) << part << " in " << w[2];
  }
}

TEST(Logger, SetWriterClosesThePreviousStream) {
  auto [log, first] = Captured("writer");
  auto second = std::make_shared<CaptureWriter>();
  log->SetWriter(second);
  // The logger closes the old writer itself, so a caller that swaps writers must not expect the
  // old one to stay open.
  EXPECT_TRUE(first->Closed());
  EXPECT_FALSE(second->Closed());
  EXPECT_EQ(log->GetWriter(), second);
  // Update sets up the output again and closes this one too.
  Config c;
  c.Name = "writer";
  c.Destination = kDiscard;
  ASSERT_TRUE(Update(c).error.ok());
  EXPECT_TRUE(second->Closed());
}

TEST(Registry, CreateOfATakenNameGivesTheExistingLogger) {
  Config c;
  c.Name = "taken";
  // The directory need not exist: with the discard destination no file is opened, and the path
  // just shows up in the error text below.
  c.FileName = "/nonexistent/taken.log";
  c.Destination = kDiscard;
  auto [first, err] = Create(c);
  ASSERT_TRUE(err.ok()) << err.Text();
  c.LogLevel = kDebug;
  auto [again, err2] = Create(c);
  // The second Create returns both a usable logger and an error, so a caller may go on with the
  // logger after noting the error.
  EXPECT_EQ(again, first);
  EXPECT_EQ(err2.Text(),
            "LoggerAlreadyInitialized for name :: taken and File :: "
            "/nonexistent/taken.log");
  EXPECT_EQ(first->LogLevel(), kInfo);  // the second settings were not applied
}

TEST(Registry, StartsWithTheDiscardLogger) {
  auto log = GetViaName("Discard-Logger");
  ASSERT_NE(log, nullptr);
  // Settings is read through the implementation class, hence the cast.
  auto* impl = dynamic_cast<LoggerImpl*>(log.get());
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->Settings().Destination, kDiscard);
}

TEST(Registry, UpdateOfTheDefaultLoggerReachesEveryHolder) {
  // Nothing registered under the process name yet: Get makes it with empty
  // settings, i.e. a file beside the executable.
  std::shared_ptr<Log> holder = Get();
  EXPECT_TRUE(fs::exists(fs::path(ExecutableDir()) / (ProcessName() + ".log")));
  EXPECT_EQ(holder->LogLevel(), kInfo);
  EXPECT_FALSE(holder->Enabled(kDebug));
  EXPECT_EQ(GetViaName(""), holder);
  EXPECT_EQ(GetViaName(ProcessName()), holder);

  Config c;  // empty name: the default logger
  c.LogLevel = kDebug;
  c.Destination = kDiscard;
  auto [updated, err] = Update(c);
  ASSERT_TRUE(err.ok()) << err.Text();
  // Update changes the logger object in place. Code that fetched its pointer earlier sees the new
  // level without asking the registry again.
  EXPECT_EQ(updated, holder);
  EXPECT_EQ(holder->LogLevel(), kDebug);
  EXPECT_TRUE(holder->Enabled(kDebug));
  EXPECT_EQ(Get(), holder);
}

TEST(Registry, LevelAndLimitsChangeInPlaceAndTheRestIsKept) {
  std::shared_ptr<Log> holder = Get();
  auto* impl = dynamic_cast<LoggerImpl*>(holder.get());
  ASSERT_NE(impl, nullptr);
  // A copy taken before the loop; the fields that SetLevelAndLimits does not take are compared
  // with it after each change.
  const Config before = impl->Settings();
  struct Case {
    LogLevel level;
    int maxSize, maxBackups;
    int wantSize, wantBackups;
  };
  // Zero and negative limits select the defaults rather than keeping the values of the previous
  // case, so the second row must not show 7 and 2.
  const Case cases[] = {
      {kWarn, 7, 2, 7, 2},
      {kDebug, 0, -1, kDefaultMaxSizeMB, kDefaultMaxBackups},
      {kInfo, 100, 9, 100, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level.TrimmedName()));
    auto [updated, err] = SetLevelAndLimits(c.level, c.maxSize, c.maxBackups);
    ASSERT_TRUE(err.ok()) << err.Text();
    EXPECT_EQ(updated, holder);
    EXPECT_EQ(holder->LogLevel(), c.level);
    // A level is enabled when its order does not exceed the configured one: with WARN at 30, both
    // INFO at 40 and DEBUG at 50 are off.
    EXPECT_EQ(holder->Enabled(kDebug), c.level.order >= kDebug.order);
    EXPECT_EQ(holder->Enabled(kInfo), c.level.order >= kInfo.order);
    const Config now = impl->Settings();
    EXPECT_EQ(now.MaxSize, c.wantSize);
    EXPECT_EQ(now.MaxBackups, c.wantBackups);
    EXPECT_EQ(now.FileName, before.FileName);
    EXPECT_EQ(now.Destination, before.Destination);
    EXPECT_EQ(now.ServiceName, before.ServiceName);
    EXPECT_EQ(now.MaxAge, before.MaxAge);
  }
}

TEST(Registry, UnknownNameIsAProgrammingError) {
  // The threadsafe style starts the test binary afresh for the dying statement instead of only
  // forking, which avoids trouble with threads that are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GetViaName("no-such-logger"), "logger with Name: no-such-logger does not exist");
}

TEST(Registry, FileOutputCreatesTheDirectoryOrFailsClearly) {
  TempDir tmp;
  Config c;
  c.Name = "file-out";
  c.FileName = (tmp.path() / "logs" / "deep" / "plugin.log").string();
  auto [log, err] = Create(c);
  ASSERT_TRUE(err.ok()) << err.Text();
  log->Info("t", "to the file");
  std::ifstream in(c.FileName);
  std::string line;
  // Stops at the line end and not at the end of the file, so the stream stays good and can read
  // the line appended further down. It also shows that a line reaches the file without closing the
  // logger.
  std::getline(in, line);
  EXPECT_TRUE(line.ends_with(" INFO   to the file")) << line;

  // A directory that cannot be created: Update keeps the working output.
  std::ofstream(tmp.path() / "blocker") << "x";
  Config bad = c;
  bad.FileName = (tmp.path() / "blocker" / "sub" / "plugin.log").string();
  bad.LogLevel = kDebug;
  auto [same, uerr] = Update(bad);
  ASSERT_FALSE(uerr.ok());
  EXPECT_EQ(same, log);
  EXPECT_NE(uerr.Text().find("cannot create log directory"), std::string::npos) << uerr.Text();
  // A failed Update applies nothing: the DEBUG level from the bad settings is dropped along with
  // the path.
  EXPECT_EQ(log->LogLevel(), kInfo);
  log->Info("t", "still here");
  std::getline(in, line);
  EXPECT_TRUE(line.ends_with(" INFO   still here")) << line;

  // And Create of a new logger there gives no logger at all.
  bad.Name = "file-out-bad";
  // There is no earlier output to fall back on here, so the caller gets a null logger and must
  // check the error before using it.
  auto [none, cerr] = Create(bad);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(cerr.Text().starts_with("cannot set up log file ")) << cerr.Text();
}

}  // namespace
}  // namespace vmwp::logger
