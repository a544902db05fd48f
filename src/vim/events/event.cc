/*
 * Decodes one event element into the flat Event record. Read takes the type name from the element,
 * then picks the children it knows by name and passes those that describe an entity to
 * ReadArgument. Other children are skipped, so fields that a derived event type adds are not kept.
 */
#include "vim/events/event.h"

#include "vim/xml.h"

namespace vmwp::vim::events {

namespace {

// The argument's reference element is named after the entity kind (vm,
// host, datastore, ...), so any child other than name is the reference.
EntityArgument ReadArgument(pugi::xml_node node) {
  EntityArgument out;
  types::ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = types::Decoder::Str(c);
    } else if (c.attribute("type")) {
      // For a vm argument holding name "web" and a child with type "VirtualMachine" and text
      // "vm-12", the result pairs "web" with that reference.
      out.ref = DecodeMoRef(c);
    }
  });
  return out;
}

}  // namespace

void Read(types::Decoder& d, pugi::xml_node node, Event& out) {
  std::string_view type = XsiType(node);
  out.type = type.empty() ? "Event" : std::string(type);
  types::ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = d.Int32(c);
    } else if (n == "chainId") {
      out.chainId = d.Int32(c);
    } else if (n == "createdTime") {
      out.createdTime = d.DateTime(c);
    } else if (n == "userName") {
      out.userName = d.Str(c);
    } else if (n == "fullFormattedMessage") {
      out.fullFormattedMessage = d.Str(c);
    } else if (n == "datacenter") {
      // Assigning fills the optional, so an entity missing from the event stays distinct from one
      // with an empty name.
      out.datacenter = ReadArgument(c);
    } else if (n == "computeResource") {
      out.computeResource = ReadArgument(c);
    } else if (n == "host") {
      out.host = ReadArgument(c);
    } else if (n == "vm") {
      out.vm = ReadArgument(c);
    } else if (n == "ds") {
      out.ds = ReadArgument(c);
    } else if (n == "net") {
      out.net = ReadArgument(c);
    } else if (n == "dvs") {
      out.dvs = ReadArgument(c);
    }
  });
}

}  // namespace vmwp::vim::events
