/*
 * Turns the XML of networks and distributed port groups into records. The two SetProperty
 * overloads choose a field by property path, and the Read overloads decode the structured values
 * from child elements matched by name. Both kinds of object share NetworkSummary, so a change to
 * its Read affects both.
 */
#include "vim/inventory/network_types.h"

#include "vim/types/object.h"

namespace vmwp::vim::inventory {

using types::DecodeArrayInto;
using types::DecodeInto;
using types::Decoder;
using types::ForEachElement;

void Read(Decoder& d, pugi::xml_node node, NetworkSummary& out) {
  // Keeps the subtype's name, as the fields below are the same whichever summary was sent.
  out.type = std::string(XsiType(node));
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "network") {
      out.network = DecodeMoRef(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "accessible") {
      // Stays false when the element is missing, so false alone does not show that the server sent
      // it.
      out.accessible = d.Bool(c);
    } else if (n == "ipPoolName") {
      out.ipPoolName = Decoder::Str(c);
    } else if (n == "ipPoolId") {
      out.ipPoolId = d.Int32(c);
    }
  });
}

// The decoder is unnamed because the key is plain text; the parameter remains so that the
// signature matches the other Read overloads.
void Read(Decoder&, pugi::xml_node node, Tag& out) {
  out.key = std::string(ChildText(node, "key"));
}

void Read(Decoder& d, pugi::xml_node node, DVPortgroupConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "numPorts") {
      out.numPorts = d.Int32(c);
    } else if (n == "distributedVirtualSwitch") {
      out.distributedVirtualSwitch = DecodeMoRef(c);
    } else if (n == "description") {
      out.description = Decoder::Str(c);
    } else if (n == "type") {
      out.type = Decoder::Str(c);
    } else if (n == "backingType") {
      out.backingType = Decoder::Str(c);
    } else if (n == "uplink") {
      // Left unset when the element is missing, which keeps "not reported" apart from a reported
      // false.
      out.uplink = d.Bool(c);
    }
  });
}

runtime::Error SetProperty(Network& network, std::string_view path, pugi::xml_node val) {
  if (path == "name") return DecodeInto(network.name, val);
  if (path == "summary") return DecodeInto(network.summary, val);
  if (path == "host") return DecodeArrayInto(network.host, val);
  return types::UnsupportedPath("Network", path);
}

// A port group takes the three paths of Network plus config, key and tag; a path outside these is
// an error, not ignored.
runtime::Error SetProperty(DistributedVirtualPortgroup& portgroup, std::string_view path,
                           pugi::xml_node val) {
  if (path == "name") return DecodeInto(portgroup.name, val);
  if (path == "summary") return DecodeInto(portgroup.summary, val);
  if (path == "host") return DecodeArrayInto(portgroup.host, val);
  if (path == "config") return DecodeInto(portgroup.config, val);
  if (path == "key") return DecodeInto(portgroup.key, val);
  if (path == "tag") return DecodeArrayInto(portgroup.tag, val);
  return types::UnsupportedPath("DistributedVirtualPortgroup", path);
}

}  // namespace vmwp::vim::inventory
