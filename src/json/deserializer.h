// Reading a JSON file or text into any readable value, with coded errors
// (json/codes.h) so callers can tell a missing file from bad content.
#pragma once

#include <cstddef>
#include <string_view>

#include "json/record.h"
#include "runtime/error.h"

namespace vmwp::json {

// A reference to the value to read into, of any type with a Codec. A null
// pointer makes an invalid target.
class Target {
 public:
  Target(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  template <class T>
  Target(T* p)  // NOLINT(google-explicit-constructor)
      : obj_(p), read_(p ? &ReadInto<T> : nullptr) {}

  bool valid() const { return read_ != nullptr; }
  runtime::Error Read(const Value& v) const { return read_(v, obj_); }

 private:
  template <class T>
  static runtime::Error ReadInto(const Value& v, void* p) {
    return Codec<T>::Read(v, *static_cast<T*>(p));
  }
  void* obj_ = nullptr;
  runtime::Error (*read_)(const Value&, void*) = nullptr;
};

class DeserializerJSON {
 public:
  virtual ~DeserializerJSON() = default;
  virtual runtime::Error ReadFile(Target target, std::string_view path) const = 0;
  virtual runtime::Error ReadString(Target target, std::string_view text) const = 0;
};

// The stateless implementation. Only the first JSON value is read; a text
// whose first non-blank character is "]" or "}" (or that has none) is an
// invalid stream.
class deserializerJSONImpl final : public DeserializerJSON {
 public:
  runtime::Error ReadFile(Target target, std::string_view path) const override;
  runtime::Error ReadString(Target target, std::string_view text) const override;
};

}  // namespace vmwp::json
