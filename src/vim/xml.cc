#include "vim/xml.h"

#include <cstring>

namespace vmwp::vim {

namespace {

constexpr std::string_view kXmlns = "xmlns";

std::string_view View(const char* s) {
  return std::string_view(s, std::strlen(s));
}

}  // namespace

std::string_view LocalPart(std::string_view qname) {
  auto colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view LocalName(pugi::xml_node node) {
  // One pass instead of a length and a search: every element of every
  // decoded object comes through here.
  const char* const name = node.name();
  const char* local = name;
  const char* end = name;
  for (; *end != '\0'; ++end) {
    if (*end == ':') local = end + 1;
  }
  return std::string_view(local, static_cast<size_t>(end - local));
}

std::string_view NamespaceOf(pugi::xml_node node, std::string_view prefix) {
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      std::string_view name = View(a.name());
      if (name.substr(0, kXmlns.size()) != kXmlns) continue;
      std::string_view rest = name.substr(kXmlns.size());
      if (prefix.empty()
              ? rest.empty()
              : (rest.size() == prefix.size() + 1 && rest[0] == ':' && rest.substr(1) == prefix)) {
        return View(a.value());
      }
    }
  }
  return {};
}

namespace {

// The attribute `<prefix>:<local>` of `node` whose prefix is bound to the
// XML Schema instance namespace.
pugi::xml_attribute XsiAttribute(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = View(a.name());
    auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != local) continue;
    std::string_view prefix = name.substr(0, colon);
    if (prefix == kXmlns) continue;
    if (NamespaceOf(node, prefix) == kXsiNamespace) return a;
  }
  return {};
}

}  // namespace

std::string_view XsiType(pugi::xml_node node) {
  pugi::xml_attribute a = XsiAttribute(node, "type");
  return a ? LocalPart(View(a.value())) : std::string_view();
}

bool XsiNil(pugi::xml_node node) {
  pugi::xml_attribute a = XsiAttribute(node, "nil");
  if (!a) return false;
  std::string_view v = View(a.value());
  return v == "true" || v == "1";
}

pugi::xml_node Child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == name) return c;
  }
  return {};
}

pugi::xml_node NextSame(pugi::xml_node node) {
  std::string_view name = LocalName(node);
  for (pugi::xml_node c = node.next_sibling(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == name) return c;
  }
  return {};
}

std::string_view ChildText(pugi::xml_node node, std::string_view name) {
  return View(Child(node, name).text().get());
}

}  // namespace vmwp::vim
