// SOAP 1.1 request envelopes for urn:vim25.
//
// A request body is written through a SoapWriter, which escapes every text
// and attribute value, so that user names, passwords and property paths of
// any content reach the server as they were given. Characters that XML 1.0
// cannot carry at all (control characters other than tab, newline and
// carriage return) are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vim/moref.h"

namespace vmwp::vim {

class SoapWriter {
 public:
  explicit SoapWriter(std::string* out) : out_(out) {}

  // <name>, or <name xsi:type="type"> for a derived type where the schema
  // names a base type.
  void Open(std::string_view name, std::string_view xsi_type = {});
  void Close(std::string_view name);

  // <name>text</name>
  void Text(std::string_view name, std::string_view text);
  void Bool(std::string_view name, bool value);
  void Int(std::string_view name, int64_t value);
  // <name type="ref.type">ref.value</name>
  void Ref(std::string_view name, const ManagedObjectReference& ref);

 private:
  std::string* out_;
};

// Appends `text` to `out` with &, <, > and quotes escaped.
void AppendEscaped(std::string* out, std::string_view text);

using BodyWriter = std::function<void(SoapWriter&)>;

// The whole envelope of a call of `method` on `this_ref`: the method element
// holds _this first and then whatever `body` writes.
std::string BuildRequest(std::string_view method, const ManagedObjectReference& this_ref,
                         const BodyWriter& body);

}  // namespace vmwp::vim
