#include "config/checksum_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "json/file.h"
#include "json/record.h"
#include "runtime/sprintf.h"

namespace vmwp::config {

namespace {

bool Blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Writes `data` to a new file beside `path` and renames it over `path`, so
// readers see either the old or the new content, never a part of it.
runtime::Error ReplaceFile(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());  // created 0600
  if (fd < 0) return runtime::Error(std::make_shared<json::PathError>("open", tmp, errno));
  auto fail = [&](const char* op) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return runtime::Error(std::make_shared<json::PathError>(op, path, err));
  };
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("write");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return runtime::Error(std::make_shared<json::PathError>("close", path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return runtime::Error(std::make_shared<json::PathError>("rename", path, err));
  }
  return {};
}

// Which version of a file is on disk: a replaced file is a new inode.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};

  static std::optional<Stamp> Of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// A copy whose host records are the copy's own, so that a caller that
// changes them changes nothing else.
model::ChecksumMap DeepCopy(const model::ChecksumMap& m) {
  model::ChecksumMap out;
  for (const auto& [address, rec] : m) {
    out.emplace_hint(out.end(), address,
                     rec ? std::make_shared<model::BroadCaster>(*rec) : nullptr);
  }
  return out;
}

// What is known of one checksum file, shared by every access to it in the
// process.
//
// Every record delivered reads the store and most write it, so a cycle
// over many hosts would parse the whole file twice per record and write
// it once per record: the content as last read, written or staged is
// kept, and read again only once the file changed on disk; and an update
// staged while another is being written goes out with the next write, a
// write for all the updates staged meanwhile.
struct FileState {
  std::mutex mu;
  std::condition_variable written_cv;
  struct Kept {
    // Never changed once kept, so that a write can use it unlocked.
    std::shared_ptr<const model::ChecksumMap> map;
    std::optional<Stamp> stamp;  // of the file that holds `map`, unless dirty
    bool dirty = false;          // staged, not written yet
  };
  std::optional<Kept> kept;
  // The file's content as last read or written (none before either), and
  // the file that holds it.
  std::shared_ptr<const model::ChecksumMap> stored;
  std::optional<Stamp> storedStamp;
  std::uint64_t staged = 0;   // turns given
  std::uint64_t written = 0;  // the file holds every turn up to this one
  bool writing = false;

  static std::shared_ptr<FileState> Of(const std::string& path) {
    static std::mutex mu;
    static auto* states = new std::map<std::string, std::shared_ptr<FileState>>();
    std::lock_guard lock(mu);
    std::shared_ptr<FileState>& state = (*states)[path];
    if (!state) state = std::make_shared<FileState>();
    return state;
  }
};

runtime::Error WriteMap(const std::string& path, const model::ChecksumMap& m) {
  model::ESxiHostDetailChecksumConfig doc{m};
  std::string data;
  if (runtime::Error err = json::EncodeTo(&data, doc, "   ")) return err;
  data += '\n';
  return ReplaceFile(path, data);
}

class cfgDal final : public model::CfgService {
 public:
  explicit cfgDal(std::function<std::string()> configPath) : configPath_(std::move(configPath)) {}

  runtime::Result<model::ChecksumMap> GetCheckSumConfig() override {
    const std::string path = getChecksumFilePath();
    const std::optional<Stamp> stamp = Stamp::Of(path);
    std::shared_ptr<FileState> state = FileState::Of(path);
    std::lock_guard lock(state->mu);
    if (state->kept && (state->kept->dirty || (stamp && state->kept->stamp == stamp))) {
      return DeepCopy(*state->kept->map);
    }
    runtime::Result<std::shared_ptr<const model::ChecksumMap>> read =
        ReadLocked(*state, path, stamp);
    if (!read.ok()) return read.error();
    state->kept = FileState::Kept{*read, stamp, false};
    return DeepCopy(**read);
  }

  runtime::Result<std::shared_ptr<const model::ChecksumMap>> GetStoredChecksumConfig() override {
    const std::string path = getChecksumFilePath();
    const std::optional<Stamp> stamp = Stamp::Of(path);
    std::shared_ptr<FileState> state = FileState::Of(path);
    std::lock_guard lock(state->mu);
    if (state->stored && stamp && state->storedStamp == stamp) return state->stored;
    return ReadLocked(*state, path, stamp);
  }

  runtime::Error SetChecksumConfig(const model::ChecksumMap& m) override {
    runtime::Result<std::uint64_t> turn = Stage(m);
    if (!turn.ok()) return turn.error();
    return Flush(*turn);
  }

  runtime::Result<std::uint64_t> Stage(const model::ChecksumMap& m) override {
    std::string path = getChecksumFilePath();
    if (Blank(path)) return runtime::Error::New("Unable to locate checksum file");
    std::shared_ptr<FileState> state = FileState::Of(path);
    std::lock_guard lock(state->mu);
    state->kept = FileState::Kept{std::make_shared<const model::ChecksumMap>(DeepCopy(m)),
                                  std::nullopt, true};
    return ++state->staged;
  }

  runtime::Error Flush(std::uint64_t turn) override {
    const std::string path = getChecksumFilePath();
    std::shared_ptr<FileState> state = FileState::Of(path);
    std::unique_lock lock(state->mu);
    for (;;) {
      if (state->written >= turn) return {};
      if (state->writing) {
        state->written_cv.wait(lock);
        continue;
      }
      // This caller writes what is staged now, its own turn and any later.
      const std::uint64_t upTo = state->staged;
      const std::shared_ptr<const model::ChecksumMap> content = state->kept->map;
      state->writing = true;
      lock.unlock();
      runtime::Error err = WriteMap(path, *content);
      lock.lock();
      state->writing = false;
      state->written_cv.notify_all();
      if (err) return err;  // what is staged stays for the next write
      state->written = std::max(state->written, upTo);
      state->stored = content;
      state->storedStamp = Stamp::Of(path);
      if (state->staged == upTo) {
        state->kept->dirty = false;
        state->kept->stamp = Stamp::Of(path);
      }
      return {};
    }
  }

 private:
  std::string getChecksumFilePath() const { return ChecksumFilePath(configPath_()); }

  // The file as it is on disk, kept as what is stored; `stamp` was taken
  // before the read (had the file been replaced in between, the next read
  // finds another stamp and reads it again). A file that does not exist
  // yet is an empty store: the first start has none.
  static runtime::Result<std::shared_ptr<const model::ChecksumMap>> ReadLocked(
      FileState& state, const std::string& path, const std::optional<Stamp>& stamp) {
    runtime::Result<std::string> text = json::ReadWholeFile(path);
    if (!text.ok() && json::ErrnoOf(text.error()) != ENOENT) return text.error();
    model::ESxiHostDetailChecksumConfig doc;
    if (text.ok()) {
      if (runtime::Error err = json::Unmarshal(*text, doc)) return err;
    }
    auto map = std::make_shared<const model::ChecksumMap>(std::move(doc.EsxiHostDetailsMap));
    state.stored = map;
    state.storedStamp = text.ok() ? stamp : std::nullopt;
    return map;
  }

  std::function<std::string()> configPath_;
};

}  // namespace

std::string ChecksumFilePath(const std::string& configPath) {
  if (Blank(configPath)) return {};
  std::string path = configPath;
  size_t at = path.find(kConfigFileName);
  if (at != std::string::npos) {
    return path.replace(at, std::char_traits<char>::length(kConfigFileName), kChecksumFileName);
  }
  std::string own = (std::filesystem::path(configPath).parent_path() / kChecksumFileName).string();
  // A configuration file that itself carries the checksum file's name gets
  // no store rather than a store that writes over it.
  return own == configPath ? std::string() : own;
}

std::shared_ptr<model::CfgService> NewCfgService(std::function<std::string()> configPath) {
  return std::make_shared<cfgDal>(std::move(configPath));
}

}  // namespace vmwp::config
