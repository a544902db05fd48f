#include "main/log_path.h"

#include <filesystem>

#include "main/package_layout.h"

namespace vmwp::main {
namespace {

// "/a/b/" and "/a/./b" name the folder "/a/b" too.
std::filesystem::path Folder(const std::string& path) {
  std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  return p.has_filename() ? p : p.parent_path();
}

}  // namespace

std::string DefaultLogDirectory(const std::string& exeDir) {
  if (Folder(exeDir) == Folder(kPackageFolder)) return kPackageLogDir;
  return exeDir;
}

}  // namespace vmwp::main
