/*
 * Trims, compares and changes the case of text byte by byte, using fixed ASCII ranges. The
 * trimming functions share one template and return views into the caller's storage, which must
 * outlive them; the string case conversions return new strings. Case-insensitive comparison lowers
 * both sides through the single-character ToLower.
 */
#include "runtime/strings.h"

namespace vmwp::runtime {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Text made up wholly of dropped characters ends up empty in the first loop, and the emptiness
// test keeps back() from being called on it.
template <class Pred>
std::string_view Trim(std::string_view s, Pred drop) {
  while (!s.empty() && drop(s.front())) s.remove_prefix(1);
  while (!s.empty() && drop(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  return Trim(s, IsSpace);
}

std::string_view TrimBlanks(std::string_view s) {
  return Trim(s, IsBlank);
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  // An empty prefix matches any text.
  return s.size() >= prefix.size() && EqualFold(s.substr(0, prefix.size()), prefix);
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

char ToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLower(c);
  return out;
}

}  // namespace vmwp::runtime
