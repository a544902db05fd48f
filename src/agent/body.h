// A message body handed to the agent-core client: any value the json package
// can write, borrowed for the duration of one call and encoded by the client.
// Callers pass their records as they are; no JSON text is built twice.
#pragma once

#include <string>

#include "json/record.h"
#include "runtime/error.h"

namespace vmwp::agent {

class Body {
 public:
  // No body at all (not the JSON null).
  Body() = default;
  // Refers to `value`, which must outlive the call it is passed to.
  template <class T>
  Body(const T& value)  // NOLINT(google-explicit-constructor)
      : value_(&value), encode_(&EncodeValue<T>) {}

  bool present() const { return encode_ != nullptr; }
  // Appends the JSON form of the value; nothing for an absent body.
  runtime::Error EncodeTo(std::string* out) const {
    return encode_ ? encode_(out, value_) : runtime::Error();
  }

 private:
  template <class T>
  static runtime::Error EncodeValue(std::string* out, const void* v) {
    return json::EncodeTo(out, *static_cast<const T*>(v));
  }

  const void* value_ = nullptr;
  runtime::Error (*encode_)(std::string*, const void*) = nullptr;
};

}  // namespace vmwp::agent
