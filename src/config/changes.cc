#include "config/changes.h"

#include <map>
#include <nlohmann/json.hpp>

#include "json/record.h"

namespace vmwp::config {
namespace {

// Every leaf of the record's JSON form, by dotted key path.
std::map<std::string, nlohmann::json> Leaves(const Config& c) {
  std::map<std::string, nlohmann::json> out;
  auto text = json::Marshal(c);
  if (!text.ok()) return out;
  const nlohmann::json flat = nlohmann::json::parse(*text, nullptr, false).flatten();
  if (!flat.is_object()) return out;
  for (const auto& [pointer, value] : flat.items()) {
    // An empty map flattens to a null leaf of its own: it holds no setting.
    if (value.is_null()) continue;
    std::string path = pointer.substr(1);  // "/a/b" -> "a.b"
    for (char& ch : path) {
      if (ch == '/') ch = '.';
    }
    out.emplace(std::move(path), value);
  }
  return out;
}

}  // namespace

std::vector<std::string> ChangedSettings(const Config& before, const Config& after) {
  const auto a = Leaves(before);
  const auto b = Leaves(after);
  std::vector<std::string> changed;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      changed.push_back((i++)->first);
    } else if (i == a.end() || j->first < i->first) {
      changed.push_back((j++)->first);
    } else {
      if (i->second != j->second) changed.push_back(i->first);
      ++i;
      ++j;
    }
  }
  return changed;
}

}  // namespace vmwp::config
