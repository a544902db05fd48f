// Managed objects as the property collector returns them: one <objects>
// element (ObjectContent) with its reference <obj> and one <propSet> per
// property (<name>path</name><val xsi:type="...">...</val>).
//
// Each object type T (HostSystem, VirtualMachine, Datastore, ...) has a
// `self` reference, one std::optional member per property it can hold, and
// an overload `runtime::Error SetProperty(T&, std::string_view path,
// pugi::xml_node val)`. A property the server did not return stays
// std::nullopt; an empty list property is present and empty.
//
// A <missingSet> is not looked at here: whether a missing property is a
// fault is the retrieving layer's decision.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/retrieve_result.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::types {

// Decodes `val` into a fresh value of the slot; on a malformed value the
// slot is left empty and the error returned.
template <class V>
runtime::Error DecodeInto(std::optional<V>& slot, pugi::xml_node val) {
  Decoder d;
  Read(d, val, slot.emplace());
  if (d.error()) slot.reset();
  return d.error();
}

// The same for a property of an array type (ArrayOfXxx).
template <class V>
runtime::Error DecodeArrayInto(std::optional<std::vector<V>>& slot, pugi::xml_node val) {
  Decoder d;
  ReadArray(d, val, slot.emplace());
  if (d.error()) slot.reset();
  return d.error();
}

runtime::Error UnsupportedPath(std::string_view type, std::string_view path);

// One <objects> element into a T. Errors name the object and the property:
// "host-12: property \"summary\": bootTime: invalid dateTime ...".
template <class T>
runtime::Result<T> DecodeObject(pugi::xml_node objects) {
  T out;
  if (runtime::Error err = DecodeProperties(DecodeObjectContent(objects), out, PropertyOfValue)) {
    return err;
  }
  return out;
}

}  // namespace vmwp::vim::types
