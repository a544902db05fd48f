/*
 * Checks a size-limited log file against a real temporary directory: how backups are named, when a
 * write rotates, which old backups are deleted, and which modes and errors result. Most tests
 * build options with a small byte limit, write lines of known length and then compare directory
 * listings and unzipped contents. They look right after Write returns, without waiting, so
 * rotation, compression and cleanup must be finished by then. Where exact backup names matter, the
 * clock is replaced, because the stamp in the name comes from it.
 */
#include "logger/rotating_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "logger/gunzip.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace vmwp::logger {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using testing::Gunzip;
using testsupport::ReadAll;
using testsupport::TempDir;

// 2024-01-31T08:15:00Z
const Clock::time_point kStart = Clock::from_time_t(1706688900);

// Sorted because directory iteration has no fixed order. Stamps sort by time, and '-' sorts before
// '.', so backups come oldest first and app.log last.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A clock that moves one second each time it is read, so every rotation
// gets its own, predictable stamp.
std::function<Clock::time_point()> SteppingClock() {
  // The time is shared, not held by value, so copies of the returned function keep advancing one
  // clock. It steps before it returns, which makes the first reading 08:15:01, not 08:15:00.
  auto t = std::make_shared<Clock::time_point>(kStart);
  return [t] {
    *t += std::chrono::seconds(1);
    return *t;
  };
}

RotatingFileOptions Options(const fs::path& file, std::int64_t maxBytes, int maxBackups) {
  RotatingFileOptions o;
  o.filename = file.string();
  o.maxBytes = maxBytes;
  o.maxBackups = maxBackups;
  o.maxAge = std::chrono::hours(24 * 30);
  return o;
}

// "line-007 xxxx...\n", 100 bytes.
std::string Line(int i) {
  std::string s = std::to_string(i);
  // The min keeps the unsigned subtraction from wrapping for numbers longer than three digits. For
  // 7 it gives two zeros, \"line-007 \", which the resize below fills with x to 99 bytes before
  // the newline makes 100.
  s = "line-" + std::string(3 - std::min<std::size_t>(3, s.size()), '0') + s + " ";
  s.resize(99, 'x');
  return s + "\n";
}

// The stamp goes before the last extension only, so a.b.txt keeps \"a.b\" together, and a name
// without an extension gets it at the end. 1234 ms must carry into the seconds, giving 01.234.
TEST(RotatingFile, BackupNameCarriesUtcTimeWithMilliseconds) {
  struct Case {
    std::string file;
    Clock::time_point t;
    std::string want;
  } cases[] = {
      {"/var/log/app.log", kStart, "/var/log/app-2024-01-31T08-15-00.000.log"},
      {"/var/log/app.log", kStart + std::chrono::milliseconds(1234),
       "/var/log/app-2024-01-31T08-15-01.234.log"},
      {"rel/plugin", kStart, "rel/plugin-2024-01-31T08-15-00.000"},
      {"a.b.txt", kStart, "a.b-2024-01-31T08-15-00.000.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(RotatingFile::BackupName(c.file, c.t), c.want);
}

// The umask is pinned so that the expected modes do not depend on the environment the test runs
// in. Both missing directory levels have to be created by Open.
TEST(RotatingFile, CreatesDirectoriesAndFileWithModes) {
  TempDir tmp;
  ::umask(022);
  const fs::path file = tmp.path() / "a" / "b" / "plugin.log";
  auto f = RotatingFile::Open(Options(file, 1000, 3));
  ASSERT_TRUE(f.ok()) << f.error().Text();
  ASSERT_TRUE(f.value()->Write("hello\n").ok());
  struct stat st;
  ASSERT_EQ(::stat((tmp.path() / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640);
  EXPECT_EQ(ReadAll(file), "hello\n");
}

// Log lines name addresses, host ids and errors: no other user reads them,
// in the current file, a rotated one, or one an earlier version left open.
TEST(RotatingFile, FilesAreClosedToOtherUsers) {
  TempDir tmp;
  ::umask(022);
  const fs::path file = tmp.path() / "app.log";
  {
    // The temporary stream is closed at the end of this statement. The chmod after it is needed
    // because the umask would already have taken write permission from group and others.
    std::ofstream(file) << "old\n";
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  }
  auto o = Options(file, 20, 3);
  o.now = SteppingClock();
  auto f = RotatingFile::Open(o);
  ASSERT_TRUE(f.ok()) << f.error().Text();
  ASSERT_TRUE(f.value()->Write("0123456789\n").ok());
  // The file holds 4 + 11 = 15 bytes by now, and these 16 would make 31.
  ASSERT_TRUE(f.value()->Write("again and again\n").ok());  // past 20 bytes: rotates
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(tmp.path())) files.push_back(e.path());
  // Without a rotated file the loop below would check only the current one and still pass.
  ASSERT_GE(files.size(), 2u) << "a rotation took place";
  for (const fs::path& p : files) {
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640) << p;
  }
}

TEST(RotatingFile, UncreatableDirectoryIsAnError) {
  TempDir tmp;
  // A regular file in the path makes directory creation fail even for root, which a
  // permission-based setup would not.
  std::ofstream(tmp.path() / "plain") << "not a directory";
  auto f = RotatingFile::Open(Options(tmp.path() / "plain" / "sub" / "x.log", 1000, 3));
  ASSERT_FALSE(f.ok());
  EXPECT_NE(f.error().Text().find("cannot create log directory"), std::string::npos)
      << f.error().Text();
}

TEST(RotatingFile, AppendsToExistingFileAndCountsItsSize) {
  TempDir tmp;
  const fs::path file = tmp.path() / "app.log";
  std::ofstream(file) << std::string(950, 'o');
  auto o = Options(file, 1000, 3);
  o.now = SteppingClock();
  auto f = RotatingFile::Open(o).value();
  ASSERT_TRUE(f->Write(std::string(40, 'a')).ok());  // 990: still fits
  EXPECT_EQ(ReadAll(file).size(), 990u);
  // The expected stamp 08-15-01 is the clock's first reading, so neither opening the file nor the
  // write that fitted may have read the clock.
  ASSERT_TRUE(f->Write(Line(1)).ok());  // would be 1090: rotates first
  EXPECT_EQ(ReadAll(file), Line(1));
  EXPECT_EQ(Gunzip(tmp.path() / "app-2024-01-31T08-15-01.000.log.gz"),
            std::string(950, 'o') + std::string(40, 'a'));
}

TEST(RotatingFile, RotatesCompressesAndKeepsOldLines) {
  TempDir tmp;
  const fs::path file = tmp.path() / "app.log";
  auto o = Options(file, 1000, 10);
  o.now = SteppingClock();
  auto f = RotatingFile::Open(o).value();
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(f->Write(Line(i)).ok());

  // Ten lines fill a file exactly; the 11th and 21st rotate.
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{
                                   "app-2024-01-31T08-15-01.000.log.gz",
                                   "app-2024-01-31T08-15-02.000.log.gz",
                                   "app.log",
                               }));
  std::string first, second, current;
  for (int i = 0; i < 10; ++i) first += Line(i);
  for (int i = 10; i < 20; ++i) second += Line(i);
  for (int i = 20; i < 25; ++i) current += Line(i);
  EXPECT_EQ(Gunzip(tmp.path() / "app-2024-01-31T08-15-01.000.log.gz"), first);
  EXPECT_EQ(Gunzip(tmp.path() / "app-2024-01-31T08-15-02.000.log.gz"), second);
  EXPECT_EQ(ReadAll(file), current);
}

TEST(RotatingFile, RotationsInTheSameMillisecondGetDistinctNames) {
  TempDir tmp;
  const fs::path file = tmp.path() / "app.log";
  auto o = Options(file, 100, 10);
  // With the clock frozen, a taken name has to be resolved by moving on one millisecond. Earlier
  // backups exist only as .gz by then, so looking for the plain .log name alone would miss them.
  o.now = [] { return kStart; };
  auto f = RotatingFile::Open(o).value();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(f->Write(Line(i)).ok());
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{
                                   "app-2024-01-31T08-15-00.000.log.gz",
                                   "app-2024-01-31T08-15-00.001.log.gz",
                                   "app-2024-01-31T08-15-00.002.log.gz",
                                   "app.log",
                               }));
}

TEST(RotatingFile, KeepsOnlyTheNewestBackups) {
  TempDir tmp;
  const fs::path file = tmp.path() / "app.log";
  auto o = Options(file, 100, 2);
  o.now = SteppingClock();
  auto f = RotatingFile::Open(o).value();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(f->Write(Line(i)).ok());
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{
                                   "app-2024-01-31T08-15-04.000.log.gz",
                                   "app-2024-01-31T08-15-05.000.log.gz",
                                   "app.log",
                               }));
  EXPECT_EQ(Gunzip(tmp.path() / "app-2024-01-31T08-15-05.000.log.gz"), Line(4));
}

TEST(RotatingFile, RemovesBackupsOlderThanTheAgeLimit) {
  TempDir tmp;
  const fs::path file = tmp.path() / "app.log";
  // The stream is closed before the time is set; a later flush would make the file new again.
  auto setAge = [](const fs::path& p, int days) {
    std::ofstream(p) << "old";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
  };
  setAge(tmp.path() / "app-2023-01-01T00-00-00.000.log.gz", 40);  // too old
  setAge(tmp.path() / "app-2023-06-01T00-00-00.000.log", 31);     // too old, never compressed
  // The name is stamped December 2023 but the file must survive, so age is taken from the
  // modification time.
  setAge(tmp.path() / "app-2023-12-01T00-00-00.000.log.gz", 29);  // young enough
  setAge(tmp.path() / "other-2023-01-01T00-00-00.000.log", 400);  // not ours
  setAge(tmp.path() / "app-notes.log", 400);                      // not a backup name

  auto o = Options(file, 100, 10);  // age limit 30 days
  auto f = RotatingFile::Open(o).value();
  ASSERT_TRUE(f->Write(Line(0)).ok());
  ASSERT_TRUE(f->Write(Line(1)).ok());  // rotates and cleans up

  std::vector<std::string> names = Names(tmp.path());
  // Names are checked one by one because this test leaves the clock at its default, so the fresh
  // backup's stamp cannot be predicted.
  EXPECT_EQ(std::count(names.begin(), names.end(), "app-2023-01-01T00-00-00.000.log.gz"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "app-2023-06-01T00-00-00.000.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "app-2023-12-01T00-00-00.000.log.gz"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "other-2023-01-01T00-00-00.000.log"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "app-notes.log"), 1);
  // The fresh backup plus the young one plus the current file and strangers.
  const std::regex backup(R"(app-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.\d{3}\.log\.gz)");
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [&](const std::string& n) { return std::regex_match(n, backup); }),
            2);
}

// A write of exactly the limit is accepted, one byte more is refused. Closing twice succeeds, and
// a write after that must fail rather than reopen the file.
TEST(RotatingFile, RefusesWritesLargerThanTheLimitAndWritesAfterClose) {
  TempDir tmp;
  auto f = RotatingFile::Open(Options(tmp.path() / "app.log", 100, 2)).value();
  EXPECT_FALSE(f->Write(std::string(101, 'x')).ok());
  EXPECT_TRUE(f->Write(std::string(100, 'x')).ok());
  EXPECT_TRUE(f->Close().ok());
  EXPECT_TRUE(f->Close().ok());
  EXPECT_FALSE(f->Write("late\n").ok());
}

}  // namespace
}  // namespace vmwp::logger
