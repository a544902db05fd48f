// Many tasks logging at once: every entry must arrive whole, on its own
// line, also across rotations and while the settings change.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "logger/gunzip.h"
#include "logger/registry.h"
#include "logger/rotating_file.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace vmwp::logger {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The line patterns expect one digit for the thread and four for the entry, so keep these at no
// more than 10 and 10000.
constexpr int kThreads = 8;
constexpr int kPerThread = 300;

// Rotated files are gzip-compressed, so they are unpacked before their lines are counted.
std::string ReadAll(const fs::path& p) {
  return p.extension() == ".gz" ? testing::Gunzip(p) : testsupport::ReadAll(p);
}

// Directory order is unspecified, so lines come back in no useful order and callers must not rely
// on it.
std::vector<std::string> Lines(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::istringstream in(ReadAll(e.path()));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  return lines;
}

// "t3-0042 ffff...": the payload repeats a digit of the thread, so a torn or
// interleaved entry cannot pass for a whole one.
std::string Payload(int thread, int i) {
  // Thread 1, entry 45 gives "t1-0045 " and 65 times 'b'. The length follows from the entry
  // number, so a lost tail shows too.
  std::string n = std::to_string(i);
  return "t" + std::to_string(thread) + "-" + std::string(4 - n.size(), '0') + n + " " +
         std::string(60 + (i % 40), static_cast<char>('a' + thread));
}

// The shape must capture thread, entry number and letters as groups 1 to 3. The letters are
// rebuilt from the first two and compared. Since repeats do not enlarge the set, a final size of
// 2400 means no entry was lost.
void ExpectAllIntact(const std::vector<std::string>& lines, const std::regex& shape) {
  std::set<std::string> seen;
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << "torn line: " << l;
    const int thread = std::stoi(m[1]);
    const int i = std::stoi(m[2]);
    EXPECT_EQ(m[3].str(), std::string(60 + (i % 40), static_cast<char>('a' + thread))) << l;
    EXPECT_TRUE(seen.insert(m[1].str() + "-" + m[2].str()).second) << "duplicate: " << l;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(Concurrency, RotatingFileKeepsEveryLineWhole) {
  TempDir tmp;
  RotatingFileOptions o;
  o.filename = (tmp.path() / "app.log").string();
  // Lines take 69 to 108 bytes with the newline, about 210 KB in all, so 8 KiB forces some 25
  // rotations.
  o.maxBytes = 8 * 1024;
  o.maxBackups = 1000;  // keep everything so every line can be counted
  o.maxAge = std::chrono::hours(24);
  auto file = RotatingFile::Open(o).value();

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, t] {
      // The newline goes in the same Write as the text, so each entry is one unit. A failed ASSERT
      // leaves only this lambda, ending its thread.
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(file->Write(Payload(t, i) + "\n").ok());
    });
  }
  // The threads use the file by reference, so they must finish before it is closed.
  for (auto& th : threads) th.join();
  ASSERT_TRUE(file->Close().ok());

  ExpectAllIntact(Lines(tmp.path()), std::regex(R"(t(\d)-(\d{4}) ([a-z]+))"));
  std::size_t gz = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) gz += e.path().extension() == ".gz";
  EXPECT_GT(gz, 10u);  // the limit really was hit, many times
}

TEST(Concurrency, LoggerLinesStayWholeWhileSettingsChange) {
  TempDir tmp;
  Config c;
  c.Name = "concurrent";
  c.FileName = (tmp.path() / "plugin.log").string();
  c.LogLevel = kInfo;
  c.ServiceName = "VMWARE-PLUGIN";
  auto [log, err] = Create(c);
  ASSERT_TRUE(err.ok()) << err.Text();

  std::atomic<bool> stop{false};
  std::atomic<int> updates{0};
  std::thread updater([&] {
    Config u = c;
    for (int n = 0; !stop.load(); n = ++updates) {
      // Both levels let Warn through, so switching between them must not lose an entry.
      u.LogLevel = n % 2 ? kDebug : kInfo;
      u.ServiceName = n % 2 ? "SVC" : "VMWARE-PLUGIN";
      EXPECT_TRUE(Update(u).error.ok());
      (void)log->LogLevel();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The init capture gives each thread its own copy of log; before C++20 a structured binding
    // could not be captured by name.
    threads.emplace_back([log = log, t] {
      for (int i = 0; i < kPerThread; ++i) {
        log->Warn("tx-" + std::to_string(t), "%s", Payload(t, i));
        log->Trace("tx", "never written");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Set only after the writers are done, so settings can keep changing until the last entry.
  stop = true;
  updater.join();
  EXPECT_GT(updates.load(), 0);
  std::printf("settings updated %d times while logging\n", updates.load());

  // Either service name may appear, depending on when the line was logged. Its group is
  // non-capturing, so thread, number and letters stay groups 1 to 3.
  ExpectAllIntact(
      Lines(tmp.path()),
      std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} \S+ (?:SVC|VMWARE-PLUGIN) tx-\d )"
                 R"(logger/concurrency_test\.cc:\d+: WARN   t(\d)-(\d{4}) ([a-z]+))"));
}

}  // namespace
}  // namespace vmwp::logger
