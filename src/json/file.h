// Whole-file reads and writes for the plugin's JSON files, with failures that
// keep the system error number so callers can tell a missing file from a
// refused one. Texts read "open <path>: no such file or directory".
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::json {

class PathError final : public runtime::ErrorInfo {
 public:
  PathError(std::string op, std::string path, int err)
      : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  std::string Text() const override;
  std::string TypeName() const override { return "*fs.PathError"; }
  int Errno() const { return errno_; }
  // "open", "read", "write" or "close".
  const std::string& Op() const { return op_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

// The system error number behind `err`, or 0 when the chain holds none.
int ErrnoOf(const runtime::Error& err);

runtime::Result<std::string> ReadWholeFile(std::string_view path);

// Creates or truncates the file (mode 0666 before the umask) and writes
// `data` into it.
runtime::Error WriteWholeFile(std::string_view path, std::string_view data);

}  // namespace vmwp::json
