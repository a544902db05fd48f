// A streaming JSON writer that produces exactly what the agent core and the
// plugin's own files expect: compact by default (or indented with a given
// unit), "<", ">" and "&" escaped as \u003c \u003e \u0026, U+2028/U+2029
// escaped, each invalid UTF-8 byte replaced by \ufffd, and numbers in their
// shortest round-trip form. It builds into a caller's string so a record of
// thousands of entries is written with one growing buffer and no DOM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace vmwp::json {

class Writer {
 public:
  // Appends to *out. A non-empty `indent` puts every member and element on
  // its own line, nested by one `indent` per level; empty containers stay
  // "{}" and "[]".
  explicit Writer(std::string* out, std::string_view indent = {});

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next value written is this member's value.
  void Key(std::string_view key);

  void String(std::string_view s);
  void Bool(bool b);
  void Null();
  void Int(int64_t v);
  void Uint(uint64_t v);
  // NaN and infinities cannot be written: they set the error.
  void Double(double v);
  void Float(float v);
  // An already encoded JSON value, copied as it is.
  void Raw(std::string_view encoded);

  // The first failure; once set, the output is incomplete.
  const runtime::Error& error() const { return error_; }
  void Fail(runtime::Error err);

 private:
  void BeforeValue();
  void Open(char c);
  void Close(char c);
  void Newline(size_t depth);

  std::string* out_;
  std::string indent_;
  // One entry per open container: whether it has no member yet.
  std::vector<bool> empty_;
  bool afterKey_ = false;
  runtime::Error error_;
};

// Appends `s` as a quoted JSON string with the escaping described above.
void AppendQuoted(std::string* out, std::string_view s);

}  // namespace vmwp::json
