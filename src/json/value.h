// A parsed JSON document and read-only views into it. The parser stays
// behind this interface so that code describing records never pulls the
// JSON library's headers in. Object members keep their document order, so
// a later key overrides an earlier one the way a streaming decoder would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::json {

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kFloat, kString, kArray, kObject };

  Kind kind() const;
  bool IsNull() const { return kind() == Kind::kNull; }
  bool IsNumber() const;
  // "null", "bool", "number", "string", "array" or "object".
  const char* KindName() const;
  // The number's source-like text for messages ("1.5", "-3").
  std::string NumberText() const;
  // The value re-encoded compactly (strings with their quotes), for types
  // that read their own raw token.
  std::string Dump() const;

  // Each accessor expects the matching kind.
  bool AsBool() const;
  int64_t AsInt() const;    // kInt
  uint64_t AsUint() const;  // kUint (non-negative integers)
  double AsDouble() const;  // any number
  std::string_view AsString() const;

  // Element or member count of an array or object.
  size_t size() const;
  Value At(size_t i) const;  // array element
  std::string_view KeyAt(size_t i) const;
  Value ValueAt(size_t i) const;  // object member value

 private:
  friend class Document;
  explicit Value(const void* node) : node_(node) {}
  const void* node_;
};

// The deepest nesting of arrays and objects a document may have. What the
// plugin reads (configuration, host list, agent-core answers, request
// bodies) is at most five levels deep; without a bound, a small hostile text
// ("[[[[...") costs a node per byte and a deep recursion to free them.
inline constexpr size_t kMaxDepth = 64;

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Parses the first JSON value of `text`; whatever follows it is ignored.
  // A value nested deeper than kMaxDepth arrays and objects is refused
  // before anything is built of it.
  static runtime::Result<Document> Parse(std::string_view text);

  Value Root() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmwp::json
