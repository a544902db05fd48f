// Message headers: a key names a list of values. Keys are compared exactly
// (no case folding): the plugin writes every key in one fixed spelling, and
// the HTTP reader hands back keys in canonical form.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vmwp::protocol {

using HeaderKey = std::string;

// A single-valued header map: what the plugin's own code builds for one
// message before the agent-core client turns it into `Headers`.
using HeaderMap = std::map<HeaderKey, std::string, std::less<>>;

class Headers {
 public:
  using Map = std::map<HeaderKey, std::vector<std::string>, std::less<>>;

  Headers() = default;

  // First value of `key`; empty when the key is absent or its list is empty.
  std::string GetKeyValue(std::string_view key) const;
  // All values of `key`; empty when absent.
  std::vector<std::string> GetKeyValues(std::string_view key) const;
  // Replaces the entry with a one-element list.
  void SetKeyValue(std::string_view key, std::string value);
  // Replaces the entry with `values` (an empty list stays an entry).
  void SetKeyValues(std::string_view key, std::vector<std::string> values);
  // Appends one value, creating the entry when needed.
  void AddKeyValue(std::string_view key, std::string value);

  bool Has(std::string_view key) const { return map_.find(key) != map_.end(); }
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  const Map& entries() const { return map_; }

  friend bool operator==(const Headers&, const Headers&) = default;

 private:
  Map map_;
};

}  // namespace vmwp::protocol
