// A reference to a server-side managed object, as vSphere writes it:
// <obj type="HostSystem">host-12</obj>. The value's form is the server's own
// (vCenter, ESXi and the simulator all differ), so it is kept as opaque text.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace vmwp::vim {

struct ManagedObjectReference {
  std::string type;
  std::string value;

  bool empty() const { return value.empty(); }
  friend bool operator==(const ManagedObjectReference&, const ManagedObjectReference&) = default;
};

// Reads the type attribute and the text of a reference element. An element
// without a text gives an empty reference.
ManagedObjectReference DecodeMoRef(pugi::xml_node node);

// "HostSystem:host-12", for messages and map keys.
std::string ToString(const ManagedObjectReference& ref);

}  // namespace vmwp::vim
