/*
 * Appends log entries to an open descriptor and keeps the file's size in memory, so a write can
 * tell without a system call whether it must rotate first. Write rotates and writes under one
 * lock, then releases it and tidies the backups under a second lock, on the same calling thread.
 * No list of backups is kept: each clean-up reads the directory again and recognises backups by
 * their names, so those of earlier runs count too. The functions that build a backup name and
 * those that take it apart must therefore agree exactly.
 */
#include "logger/rotating_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/civil_time.h"

namespace vmwp::logger {
namespace {

using Clock = std::chrono::system_clock;
namespace fs = std::filesystem;

constexpr std::int64_t kMegabyte = 1024 * 1024;
// The process umask can still take bits away from this mode and from the file mode below.
constexpr mode_t kDirMode = 0755;
// Log lines carry addresses, host ids and errors: not for every user.
constexpr mode_t kFileMode = 0640;
// Four year digits, five separated two-digit fields (15), the dot and three millisecond digits: 4
// + 15 + 1 + 3 = 23.
constexpr std::size_t kStampLength = 23;  // YYYY-MM-DDTHH-MM-SS.mmm

// Reads errno, so it must run before any clean-up call such as close, which could overwrite the
// value.
runtime::Error SysError(const std::string& what, const std::string& path) {
  return runtime::Error::New(what + " " + path + ": " + strerror(errno));
}

// mkdir -p with our own mode (std::filesystem would use 0777 & umask).
runtime::Error MakeDirs(const fs::path& dir) {
  // An empty path is the parent of a bare file name, meaning the current directory, so there is
  // nothing to create.
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // stat succeeded here and left no error code, so one is set for the message.
    errno = ENOTDIR;
    return SysError("cannot create log directory", dir.string());
  }
  // Parents come first, since mkdir creates a single level. The comparison ends the recursion at
  // the root, whose parent path is itself.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto err = MakeDirs(dir.parent_path())) return err;
  }
  // EEXIST is accepted because another process may create the directory between the stat and this
  // call.
  if (::mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST) {
    return SysError("cannot create log directory", dir.string());
  }
  return {};
}

// The parts of a log file name that backups keep: "dir/app" and ".log".
struct NameParts {
  fs::path dir;
  std::string prefix;  // "app-"
  std::string ext;     // ".log", possibly empty
};

// Only the last extension is split off: "logs/a.b.log" gives "logs", "a.b-" and ".log".
NameParts Split(const std::string& filename) {
  fs::path p(filename);
  return {p.parent_path(), p.stem().string() + "-", p.extension().string()};
}

// Rounds down to whole milliseconds, the finest step a name can hold, so ParseStamp gives back
// exactly the rounded time.
std::string Stamp(Clock::time_point t) {
  const runtime::CivilTime c = runtime::ToCivil(std::chrono::floor<std::chrono::milliseconds>(t));
  std::string out;
  runtime::AppendZeroPadded(out, c.year, 4);
  for (auto [sep, v] :
       {std::pair{'-', c.month}, {'-', c.day}, {'T', c.hour}, {'-', c.minute}, {'-', c.second}}) {
    out += sep;
    runtime::AppendZeroPadded(out, v, 2);
  }
  out += '.';
  runtime::AppendZeroPadded(out, c.nanos / 1'000'000, 3);
  return out;
}

// Accepts only the layout Stamp writes. This is what keeps other files with the same prefix, such
// as "app-old.log", out of the backup list and so from being deleted.
std::optional<Clock::time_point> ParseStamp(std::string_view s) {
  using runtime::ReadByte;
  using runtime::ReadDigits;
  if (s.size() != kStampLength) return std::nullopt;
  int year, month, day, hour, minute, second, millis;
  std::size_t i = 0;
  if (!ReadDigits(s, i, 4, year) || !ReadByte(s, i, '-') || !ReadDigits(s, i, 2, month) ||
      !ReadByte(s, i, '-') || !ReadDigits(s, i, 2, day) || !ReadByte(s, i, 'T') ||
      !ReadDigits(s, i, 2, hour) || !ReadByte(s, i, '-') || !ReadDigits(s, i, 2, minute) ||
      !ReadByte(s, i, '-') || !ReadDigits(s, i, 2, second) || !ReadByte(s, i, '.') ||
      !ReadDigits(s, i, 3, millis)) {
    return std::nullopt;
  }
  const auto date =
      runtime::CivilDays(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The date is checked by CivilDays, the time of day here; a second of 60 is refused.
  if (!date || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return Clock::time_point(*date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + std::chrono::milliseconds(millis);
}

struct Backup {
  Clock::time_point stamp;
  fs::path path;
  bool compressed;
};

// Newest come first, which the count limit in CleanUpBackups relies on. A directory that cannot be
// opened gives an empty list, so clean-up then does nothing.
std::vector<Backup> ListBackups(const NameParts& parts) {
  std::vector<Backup> out;
  const fs::path dir = parts.dir.empty() ? fs::path(".") : parts.dir;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (!name.starts_with(parts.prefix)) continue;
    std::string_view rest = name.substr(parts.prefix.size());
    bool compressed = false;
    // The longer suffix is tested first: with an empty extension the plain test below accepts
    // every name. The 3 removed in addition is the length of ".gz".
    if (rest.ends_with(parts.ext + ".gz")) {
      compressed = true;
      rest.remove_suffix(parts.ext.size() + 3);
    } else if (rest.ends_with(parts.ext)) {
      rest.remove_suffix(parts.ext.size());
    } else {
      continue;
    }
    // The name is copied because the view points into the directory entry, which the next readdir
    // may overwrite.
    if (auto t = ParseStamp(rest)) out.push_back({*t, dir / std::string(name), compressed});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.compressed < b.compressed;
  });
  return out;
}

// Writes `src` gzip-compressed to `src.gz`, keeps its modification time (the
// age limit looks at it) and removes `src`. On failure `src` stays.
runtime::Error Compress(const fs::path& src) {
  const std::string dst = src.string() + ".gz";
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SysError("cannot open", src.string());
  struct stat st;
  ::fstat(in, &st);
  // O_TRUNC drops whatever an interrupted earlier attempt left under this name.
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (out < 0) {
    auto err = SysError("cannot create", dst);
    ::close(in);
    return err;
  }
  // On success the gzFile owns the descriptor; on failure it is still ours to close.
  gzFile gz = gzdopen(out, "wb");
  if (gz == nullptr) {
    ::close(out);
    ::close(in);
    ::unlink(dst.c_str());
    return runtime::Error::New("cannot start compression of " + src.string());
  }
  bool ok = true;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop like the end of the file, but marks the result as bad so that the
    // partial output is removed below.
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (gzwrite(gz, buf, static_cast<unsigned>(n)) != static_cast<int>(n)) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // Closing flushes the last compressed data, so a full disk may show up only here; the result has
  // to be checked before the source is removed.
  if (gzclose(gz) != Z_OK) ok = false;  // closes `out` as well
  if (!ok) {
    ::unlink(dst.c_str());
    return runtime::Error::New("cannot compress " + src.string());
  }
  // The times are set only after gzclose, whose final writes would otherwise change them again.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
  ::unlink(src.c_str());
  return {};
}

}  // namespace

RotatingFileOptions RotatingFileOptions::FromLimits(std::string filename, int maxSizeMB,
                                                    int maxBackups, int maxAgeDays) {
  RotatingFileOptions o;
  o.filename = std::move(filename);
  // Widened to 64 bits before multiplying, so 4096 MB does not overflow an int. A size of 50 gives
  // 52,428,800 bytes.
  o.maxBytes = static_cast<std::int64_t>(maxSizeMB > 0 ? maxSizeMB : 20) * kMegabyte;
  o.maxBackups = maxBackups > 0 ? maxBackups : 5;
  o.maxAge = std::chrono::hours(24 * (maxAgeDays > 0 ? maxAgeDays : 30));
  return o;
}

runtime::Result<std::shared_ptr<RotatingFile>> RotatingFile::Open(RotatingFileOptions options) {
  if (options.filename.empty()) return runtime::Error::New("log file name is empty");
  // Write relies on a positive size limit, and a backup limit of zero would delete each backup
  // right after its rotation.
  if (options.maxBytes <= 0 || options.maxBackups <= 0 || options.maxAge.count() <= 0) {
    return runtime::Error::New("log file limits must be positive");
  }
  if (auto err = MakeDirs(fs::path(options.filename).parent_path())) return err;
  int fd = ::open(options.filename.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd < 0) return SysError("cannot open log file", options.filename);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    auto err = SysError("cannot stat log file", options.filename);
    ::close(fd);
    return err;
  }
  // A log an earlier version left readable by everyone is closed to others
  // too; a failure (not our file) leaves it as it is.
  if ((st.st_mode & 07777 & ~kFileMode) != 0) {
    // The mask only takes bits away: 0644 becomes 0640, while a stricter 0600 never gets here.
    [[maybe_unused]] int rc = ::fchmod(fd, st.st_mode & 07777 & kFileMode);
  }
  // The size starts at what the file already holds, so a log continued after a restart rotates at
  // the same limit. The constructor is private, hence new instead of make_shared.
  return std::shared_ptr<RotatingFile>(new RotatingFile(std::move(options), fd, st.st_size));
}

RotatingFile::RotatingFile(RotatingFileOptions options, int fd, std::int64_t size)
    : options_(std::move(options)), fd_(fd), size_(size) {}

RotatingFile::~RotatingFile() {
  Close();
}

Clock::time_point RotatingFile::Now() const {
  return options_.now ? options_.now() : Clock::now();
}

// ListBackups takes these names apart again, so a change to the layout must be made in both.
std::string RotatingFile::BackupName(const std::string& filename, Clock::time_point t) {
  NameParts parts = Split(filename);
  return (parts.dir / (parts.prefix + Stamp(t) + parts.ext)).string();
}

runtime::Error RotatingFile::Write(std::string_view data) {
  // Carries the rotation time out of the locked block; it stays empty when nothing rotated, and
  // then no clean-up runs.
  std::optional<Clock::time_point> rotatedAt;
  {
    std::lock_guard lock(mu_);
    if (fd_ < 0) return runtime::Error::New("log file is closed");
    const auto len = static_cast<std::int64_t>(data.size());
    if (len > options_.maxBytes) {
      return runtime::Error::New("write length " + std::to_string(len) +
                                 " exceeds maximum file size " + std::to_string(options_.maxBytes));
    }
    // Filling the file exactly is allowed. With a limit of 100 and 90 bytes in the file, an entry
    // of 10 is appended, while one of 11 rotates first and leaves the new file at 11.
    if (size_ + len > options_.maxBytes) {
      const Clock::time_point at = Now();
      if (auto err = RotateLocked(at)) return err;
      rotatedAt = at;
    }
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return SysError("cannot write log file", options_.filename);
      }
      // Counted after each partial write, so the size stays right even if a later write fails.
      size_ += n;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (rotatedAt) CleanUpBackups(*rotatedAt);
  return {};
}

runtime::Error RotatingFile::RotateLocked(Clock::time_point t) {
  // Two rotations within one millisecond (tiny limits, bursts) would share a
  // name; step the stamp so that no backup overwrites another.
  std::string backup = BackupName(options_.filename, t);
  // The ".gz" form is checked too, because an earlier backup with this stamp may already be
  // compressed. If .123 is taken in either form, .124 is tried next.
  while (::access(backup.c_str(), F_OK) == 0 || ::access((backup + ".gz").c_str(), F_OK) == 0) {
    t += std::chrono::milliseconds(1);
    backup = BackupName(options_.filename, t);
  }
  ::close(fd_);
  fd_ = -1;
  // ENOENT means the log file was removed from outside: there is nothing to back up, and a new
  // file is simply started.
  if (::rename(options_.filename.c_str(), backup.c_str()) != 0 && errno != ENOENT) {
    auto err = SysError("cannot rename log file", options_.filename);
    // Keep logging into the old file rather than losing entries.
    fd_ = ::open(options_.filename.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    return err;
  }
  // The directory may have vanished along with the file, so it is created again if needed.
  if (auto err = MakeDirs(fs::path(options_.filename).parent_path())) return err;
  fd_ = ::open(options_.filename.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd_ < 0) return SysError("cannot open log file", options_.filename);
  size_ = 0;
  return {};
}

void RotatingFile::CleanUpBackups(Clock::time_point now) {
  std::lock_guard lock(cleanupMu_);
  const NameParts parts = Split(options_.filename);
  std::vector<Backup> backups = ListBackups(parts);

  // A crash between compressing and removing can leave both forms of one
  // backup; the compressed one is complete, so the plain one goes.
  std::vector<Backup> unique;
  for (const Backup& b : backups) {
    if (!unique.empty() && unique.back().stamp == b.stamp) {
      ::unlink(b.path.c_str());
      continue;
    }
    unique.push_back(b);
  }

  // Age is measured from the last modification, not from the stamp in the name, which is why
  // Compress carries that time over.
  const Clock::time_point cutoff = now - options_.maxAge;
  std::size_t kept = 0;
  for (const Backup& b : unique) {
    struct stat st;
    bool tooOld = false;
    // A backup whose status cannot be read is not treated as too old; the count limit still
    // applies to it.
    if (::stat(b.path.c_str(), &st) == 0) {
      auto mtime =
          Clock::from_time_t(st.st_mtim.tv_sec) +
          std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
      tooOld = mtime < cutoff;
    }
    // Backups that are too old do not use up a place in the count. With a limit of 1, the newest
    // one within the age limit stays and the others go, without being compressed first.
    if (tooOld || kept >= static_cast<std::size_t>(options_.maxBackups)) {
      ::unlink(b.path.c_str());
      continue;
    }
    ++kept;
    if (!b.compressed) Compress(b.path);  // a failure leaves it plain; retried next rotation
  }
}

runtime::Error RotatingFile::Sync() {
  // Holding the lock keeps a rotation or Close from replacing the descriptor during the sync;
  // writers wait for it meanwhile.
  std::lock_guard lock(mu_);
  if (fd_ < 0) return runtime::Error::New("log file is closed");
  if (::fdatasync(fd_) != 0) return SysError("cannot sync log file", options_.filename);
  return {};
}

runtime::Error RotatingFile::Close() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  // Cleared even when close reports an error, since the descriptor must not be closed twice. Later
  // writes then fail, and a second Close, such as the destructor's, does nothing.
  fd_ = -1;
  if (rc != 0) return SysError("cannot close log file", options_.filename);
  return {};
}

}  // namespace vmwp::logger
