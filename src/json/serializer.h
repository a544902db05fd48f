// Writing any encodable value as indented JSON (three blanks per level, a
// line end after the value) to a stream, to memory or to a file, with coded
// errors (json/codes.h).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "json/record.h"
#include "runtime/error.h"

namespace vmwp::json {

// A reference to a value of any type with a Codec.
class Source {
 public:
  template <class T>
  Source(const T& v)  // NOLINT(google-explicit-constructor)
      : obj_(&v), write_(&WriteFrom<T>) {}

  void Write(Writer& w) const { write_(w, obj_); }

 private:
  template <class T>
  static void WriteFrom(Writer& w, const void* p) {
    Codec<T>::Write(w, *static_cast<const T*>(p));
  }
  const void* obj_;
  void (*write_)(Writer&, const void*);
};

class SerializerJSON {
 public:
  virtual ~SerializerJSON() = default;
  virtual runtime::Error Write(std::ostream& out, Source value) const = 0;
  virtual runtime::Result<std::string> WriteByteStream(Source value) const = 0;
  // Files that may hold secrets need their permissions set by the caller.
  virtual runtime::Error WriteFile(std::string_view path, Source value) const = 0;
};

// The stateless implementation.
class serializerJSONImpl final : public SerializerJSON {
 public:
  runtime::Error Write(std::ostream& out, Source value) const override;
  runtime::Result<std::string> WriteByteStream(Source value) const override;
  // The value is encoded before the file is touched, so a value that cannot
  // be encoded leaves the file as it was.
  runtime::Error WriteFile(std::string_view path, Source value) const override;
};

}  // namespace vmwp::json
