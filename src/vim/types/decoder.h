// The single-pass reader that every data-object decoder of this package is
// built on.
//
// A decoder walks an element's children once, dispatching on the local name,
// and reads leaves through a `Decoder`, which keeps the first malformed value
// it meets (a number or time the server wrote badly) instead of stopping:
// records are small, and one error per decoded value is all a caller can use.
// Unknown elements are skipped, so newer servers with more fields decode.
//
// Each record type T has an overload `void Read(Decoder&, pugi::xml_node, T&)`
// declared next to T; `Decode<T>` turns one into a Result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/types/datetime.h"
#include "vim/xml.h"

namespace vmwp::vim::types {

class Decoder {
 public:
  // The element's text; a view into the document.
  static std::string_view Text(pugi::xml_node node);
  static std::string Str(pugi::xml_node node) { return std::string(Text(node)); }

  int64_t Int64(pugi::xml_node node);
  int32_t Int32(pugi::xml_node node);
  double Double(pugi::xml_node node);
  bool Bool(pugi::xml_node node);
  Time DateTime(pugi::xml_node node);

  // Records a malformed value; only the first one is kept.
  void Fail(pugi::xml_node node, std::string_view what);

  const runtime::Error& error() const { return error_; }

 private:
  runtime::Error error_;
};

// Calls f(local name, child) for every child element of `node`, in order.
template <class F>
void ForEachElement(pugi::xml_node node, F&& f) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) f(LocalName(c), c);
  }
}

// Leaves, so that lists of them read like lists of records.
void Read(Decoder& d, pugi::xml_node node, std::string& out);
void Read(Decoder& d, pugi::xml_node node, int32_t& out);
void Read(Decoder& d, pugi::xml_node node, int64_t& out);
void Read(Decoder& d, pugi::xml_node node, bool& out);
void Read(Decoder& d, pugi::xml_node node, ManagedObjectReference& out);

// Appends one item read from `node`; for the repeated elements that make up
// a list inside a record (<vnic>..</vnic><vnic>..</vnic>).
template <class T>
void Append(Decoder& d, pugi::xml_node node, std::vector<T>& out) {
  Read(d, node, out.emplace_back());
}

// A property value of an array type (ArrayOfManagedObjectReference,
// ArrayOfString, ArrayOfHostService...): every child element is one item,
// whatever its name.
template <class T>
void ReadArray(Decoder& d, pugi::xml_node node, std::vector<T>& out) {
  ForEachElement(node, [&](std::string_view, pugi::xml_node c) { Append(d, c, out); });
}

// Decodes one record; the error names the first malformed value.
template <class T>
runtime::Result<T> Decode(pugi::xml_node node) {
  Decoder d;
  T value{};
  Read(d, node, value);
  if (d.error()) return d.error();
  return value;
}

template <class T>
runtime::Result<std::vector<T>> DecodeArray(pugi::xml_node node) {
  Decoder d;
  std::vector<T> value;
  ReadArray(d, node, value);
  if (d.error()) return d.error();
  return value;
}

}  // namespace vmwp::vim::types
