// A log file that never grows without bound. Entries are appended; when an
// entry would push the file past the size limit, the file is renamed to a
// backup carrying the rotation time (UTC) and a new file is started. Backups
// are gzip-compressed, and only the newest few, and none older than the age
// limit, are kept.
//
// Backup names: <base>-YYYY-MM-DDTHH-MM-SS.mmm<ext>[.gz], for example
// plugin-2024-01-31T08-15-00.000.log.gz for plugin.log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "logger/writer.h"
#include "runtime/error.h"

namespace vmwp::logger {

struct RotatingFileOptions {
  std::string filename;
  std::int64_t maxBytes = 0;     // a write that would exceed it rotates first
  int maxBackups = 0;            // compressed backups kept, newest first
  std::chrono::hours maxAge{0};  // backups last modified longer ago are removed
  // The clock for backup names and the age limit; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;

  // The limits as a logger configures them: megabytes and days, with 20 MB,
  // 5 backups and 30 days for values that are not positive.
  static RotatingFileOptions FromLimits(std::string filename, int maxSizeMB, int maxBackups,
                                        int maxAgeDays);
};

class RotatingFile final : public Writer {
 public:
  // Creates the directory (0755) and the file (0640, as rotated files are)
  // when missing and opens the file for appending; an existing file open to
  // others is made 0640.
  static runtime::Result<std::shared_ptr<RotatingFile>> Open(RotatingFileOptions options);

  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;
  ~RotatingFile() override;

  // Writes `data` whole into one file. Data longer than the size limit is
  // refused, since no file could hold it.
  runtime::Error Write(std::string_view data) override;
  runtime::Error Sync() override;
  runtime::Error Close() override;

  // The name the file is moved to when it rotates at `t`.
  static std::string BackupName(const std::string& filename,
                                std::chrono::system_clock::time_point t);

 private:
  RotatingFile(RotatingFileOptions options, int fd, std::int64_t size);

  std::chrono::system_clock::time_point Now() const;
  runtime::Error RotateLocked(std::chrono::system_clock::time_point at);
  // Compresses fresh backups and applies the count and age limits as of
  // `now`.
  void CleanUpBackups(std::chrono::system_clock::time_point now);

  const RotatingFileOptions options_;
  std::mutex mu_;  // guards fd_ and size_: one entry, one rotation at a time
  int fd_;
  std::int64_t size_;
  // Compression runs outside mu_ so other writers carry on into the new
  // file; this keeps two clean-ups from working on the same backups.
  std::mutex cleanupMu_;
};

}  // namespace vmwp::logger
