/*
 * Turns a path into the shared, read-only configuration. Load cleans the path, reads the file,
 * decodes it over a default record, applies the environment and only then publishes, so a failure
 * at any of these steps leaves the holder's previous record in place.
 */
#include "config/load.h"

#include <optional>
#include <vector>

#include "config/env.h"
#include "config/holder.h"
#include "json/file.h"
#include "json/record.h"

namespace vmwp::config {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  // The kept elements act as a stack that ".." pops: "/a/./b/../c" leaves a and c, hence "/a/c",
  // while "../x/.." keeps its first ".." and gives "..". Symbolic links are not consulted.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // leading ".." of a relative path stays
      }
      continue;  // ".." at the root is the root
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

runtime::Result<std::shared_ptr<const Config>> Load(std::string_view path) {
  runtime::Result<std::string> content = json::ReadWholeFile(CleanPath(path));
  if (!content.ok()) return content.error();

  // Held as an optional so that a file holding only null leaves no record.
  std::optional<Config> config = Config{};
  if (runtime::Error err = json::Unmarshal(*content, config)) return err;

  if (!config) {
    return runtime::Wrap(runtime::Error::New("no configuration record to fill (the file is null)"),
                         "failed to read env vars");
  }
  if (runtime::Error err = ApplyEnv(kEnvPrefix, *config)) {
    return runtime::Wrap(err, "failed to read env vars");
  }

  // From here on the record is shared as const. A replacement by another thread between the two
  // calls would make Get return that newer record.
  Holder().ReplaceConfig(std::make_shared<const Config>(std::move(*config)));
  return Holder().Get();
}

}  // namespace vmwp::config
