/*
 * Keeps an ordered map from key to value list. The setters replace a list and AddKeyValue extends
 * it; adding "a" and then "b" under one key makes GetKeyValue return "a". The getters return
 * copies, which later changes do not affect.
 */
#include "protocol/headers.h"

#include <utility>

namespace vmwp::protocol {

std::string Headers::GetKeyValue(std::string_view key) const {
  auto it = map_.find(key);
  // An entry may exist with no values, and front() on an empty list would be undefined.
  if (it == map_.end() || it->second.empty()) return std::string();
  return it->second.front();
}

std::vector<std::string> Headers::GetKeyValues(std::string_view key) const {
  auto it = map_.find(key);
  if (it == map_.end()) return {};
  return it->second;
}

void Headers::SetKeyValue(std::string_view key, std::string value) {
  SetKeyValues(key, std::vector<std::string>{std::move(value)});
}

void Headers::SetKeyValues(std::string_view key, std::vector<std::string> values) {
  // The map's std::less<> allows lookup by string_view, so a key string is built only for a new
  // entry.
  auto it = map_.find(key);
  if (it == map_.end()) {
    map_.emplace(HeaderKey(key), std::move(values));
  } else {
    it->second = std::move(values);
  }
}

void Headers::AddKeyValue(std::string_view key, std::string value) {
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(HeaderKey(key), std::vector<std::string>{}).first;
  it->second.push_back(std::move(value));
}

}  // namespace vmwp::protocol
