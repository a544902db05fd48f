/*
 * Walks two JSON values in step and lists the places where they part, as a pointer with both
 * texts. Differences starts Walk at the root with an empty pointer. Walk recurses through matching
 * objects and arrays, lengthens the pointer by one token per level and appends to one shared list.
 * Entries stay in the order of the walk.
 */
#include "golden_records/json_diff.h"

namespace vmwp::tools::golden {
namespace {

// Carries no quotes, so it cannot be mistaken for the JSON string "(absent)", which Text prints
// quoted.
constexpr char kAbsent[] = "(absent)";

std::string Text(const Json& value) {
  // Invalid UTF-8 is replaced; the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string KeyList(const Json& object) {
  std::string out = "keys";
  for (auto it = object.begin(); it != object.end(); ++it) out += " " + it.key();
  return out;
}

// JSON pointer escaping of one reference token.
std::string Token(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

void Walk(const Json& before, const Json& after, const std::string& pointer,
          std::vector<LeafDifference>& out) {
  if (before.is_object() && after.is_object()) {
    bool same_keys = before.size() == after.size();
    for (auto it = before.begin(); it != before.end(); ++it) {
      const std::string at = pointer + "/" + Token(it.key());
      auto other = after.find(it.key());
      if (other == after.end()) {
        out.push_back({at, Text(it.value()), kAbsent});
        same_keys = false;
      } else {
        Walk(it.value(), *other, at, out);
      }
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
      if (!before.contains(it.key()))
        out.push_back({pointer + "/" + Token(it.key()), kAbsent, Text(it.value())});
    }
    // Equal sizes and no missing key mean both sides hold the same keys, so b cannot run out
    // before a. {a, b} against {b, a} gives "keys a b" and "keys b a".
    if (same_keys) {
      auto a = before.begin();
      auto b = after.begin();
      for (; a != before.end(); ++a, ++b) {
        if (a.key() != b.key()) {
          out.push_back({pointer, KeyList(before), KeyList(after)});
          break;
        }
      }
    }
    return;
  }
  if (before.is_array() && after.is_array()) {
    // Elements pair by index: [1,2] against [0,1,2] gives three differences, not one insertion.
    const std::size_t n = std::max(before.size(), after.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::string at = pointer + "/" + std::to_string(i);
      if (i >= before.size()) {
        out.push_back({at, kAbsent, Text(after[i])});
      } else if (i >= after.size()) {
        out.push_back({at, Text(before[i]), kAbsent});
      } else {
        Walk(before[i], after[i], at, out);
      }
    }
    return;
  }
  // The library's == holds 1 and 1.0 equal; the type check still reports them.
  if (before != after || before.type() != after.type()) {
    out.push_back({pointer, Text(before), Text(after)});
  }
}

}  // namespace

std::vector<LeafDifference> Differences(const Json& before, const Json& after) {
  std::vector<LeafDifference> out;
  Walk(before, after, "", out);
  return out;
}

}  // namespace vmwp::tools::golden
