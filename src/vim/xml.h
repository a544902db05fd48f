// Small read helpers over pugixml for vim25 documents.
//
// pugixml does not resolve namespaces, and vSphere is inconsistent about
// prefixes: faults carry `xsi:type` with xsi declared on the envelope, while
// property values carry `XMLSchema-instance:type` with the prefix declared on
// the element itself. The helpers here therefore resolve prefixes against the
// in-scope xmlns declarations and match namespace URIs, never prefixes, and
// compare element names by their local part.
//
// Every string_view returned points into the node's document and lives as long
// as that document.
#pragma once

#include <string_view>

#include <pugixml.hpp>

namespace vmwp::vim {

inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// The part of a qualified name after the last colon ("vim25:HostSystem" ->
// "HostSystem").
std::string_view LocalPart(std::string_view qname);

// The element's name without its prefix.
std::string_view LocalName(pugi::xml_node node);

// The namespace URI bound to `prefix` at `node` (an empty prefix asks for the
// default namespace), or an empty view when it is not declared.
std::string_view NamespaceOf(pugi::xml_node node, std::string_view prefix);

// The local part of the node's XML Schema instance type attribute, whatever
// prefix the document bound to that namespace: "ArrayOfManagedObjectReference",
// "HostListSummary", "string" (from "xsd:string"), ... Empty when the node has
// no such attribute.
std::string_view XsiType(pugi::xml_node node);

// True when the node carries xsi:nil="true" (or "1").
bool XsiNil(pugi::xml_node node);

// The first child element whose local name is `name`, or an empty node.
pugi::xml_node Child(pugi::xml_node node, std::string_view name);

// The next sibling element after `node` with the same local name as `node`;
// for walking repeated elements such as <propSet> or <objects>.
pugi::xml_node NextSame(pugi::xml_node node);

// The text of the first child element named `name` (empty when absent).
std::string_view ChildText(pugi::xml_node node, std::string_view name);

}  // namespace vmwp::vim
