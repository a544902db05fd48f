/*
 * Turns a reference element into its type and value, a null node giving an empty reference, and
 * prints references as type:value.
 */
#include "vim/moref.h"

namespace vmwp::vim {

ManagedObjectReference DecodeMoRef(pugi::xml_node node) {
  ManagedObjectReference ref;
  if (!node) return ref;
  ref.type = node.attribute("type").value();
  ref.value = node.text().get();
  return ref;
}

std::string ToString(const ManagedObjectReference& ref) {
  return ref.type + ":" + ref.value;
}

}  // namespace vmwp::vim
