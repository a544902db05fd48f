// A fresh directory per test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vmwp::logger::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the template must be a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vmwp-logger-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vmwp::logger::testing
