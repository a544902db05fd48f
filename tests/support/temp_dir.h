// A fresh, private directory for one test (or one test suite), removed with
// everything in it when the object goes. Names start with `prefix` so a
// directory left behind by a crashed run tells which test made it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vmwp::testsupport {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "vmwp-test") {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the directory could not be made.
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the directory, as text.
  std::string Child(std::string_view name) const { return (path_ / name).string(); }
  // Leaves the directory behind, for a failed test's files to be read.
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace vmwp::testsupport
