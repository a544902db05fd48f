#include "config/checksum_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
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

// Every record delivered reads the store and most write it, so a cycle
// over many hosts would parse the whole file twice per record: the file
// as last read or written is kept, and read again only once it changed on
// disk.
class cfgDal final : public model::CfgService {
 public:
  explicit cfgDal(std::function<std::string()> configPath) : configPath_(std::move(configPath)) {}

  runtime::Result<model::ChecksumMap> GetCheckSumConfig() override {
    const std::string path = getChecksumFilePath();
    const std::optional<Stamp> stamp = Stamp::Of(path);
    std::lock_guard lock(mu_);
    if (stamp && kept_ && kept_->path == path && kept_->stamp == *stamp)
      return DeepCopy(kept_->map);
    runtime::Result<std::string> text = json::ReadWholeFile(path);
    if (!text.ok()) return text.error();
    model::ESxiHostDetailChecksumConfig doc;
    if (runtime::Error err = json::Unmarshal(*text, doc)) return err;
    // Had the file been replaced between the stamp and the read, the next
    // read finds another stamp and reads it again.
    if (stamp) kept_ = Kept{path, *stamp, DeepCopy(doc.EsxiHostDetailsMap)};
    return std::move(doc.EsxiHostDetailsMap);
  }

  runtime::Error SetChecksumConfig(const model::ChecksumMap& m) override {
    std::string path = getChecksumFilePath();
    if (Blank(path)) return runtime::Error::New("Unable to locate checksum file");
    model::ESxiHostDetailChecksumConfig doc{m};
    std::string data;
    if (runtime::Error err = json::EncodeTo(&data, doc, "   ")) return err;
    data += '\n';
    std::lock_guard lock(mu_);
    kept_.reset();
    if (runtime::Error err = ReplaceFile(path, data)) return err;
    if (std::optional<Stamp> stamp = Stamp::Of(path)) kept_ = Kept{path, *stamp, DeepCopy(m)};
    return {};
  }

 private:
  std::string getChecksumFilePath() const { return ChecksumFilePath(configPath_()); }

  std::function<std::string()> configPath_;
  struct Kept {
    std::string path;
    Stamp stamp;
    model::ChecksumMap map;
  };
  std::mutex mu_;
  std::optional<Kept> kept_;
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
