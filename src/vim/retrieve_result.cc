/*
 * Decodes the collector's <objects> elements into ObjectContent and turns the faults of missing
 * properties into errors. Names and values are kept as views and nodes of the parsed document, so
 * whoever stores an ObjectContent must hold its document as well. Faults stay undecoded until
 * MissingError or SessionFaultIn asks for them.
 */
#include "vim/retrieve_result.h"

#include <cstring>

#include "vim/fault.h"
#include "vim/xml.h"

namespace vmwp::vim {

// Compares the full property path, so "info" does not find "info.state"; the first match wins.
pugi::xml_node ObjectContent::Get(std::string_view name) const {
  for (const Property& p : propSet) {
    if (p.name == name) return p.val;
  }
  return {};
}

ObjectContent DecodeObjectContent(pugi::xml_node objects) {
  ObjectContent obj;
  for (pugi::xml_node f = objects.first_child(); f; f = f.next_sibling()) {
    if (f.type() != pugi::node_element) continue;
    std::string_view field = LocalName(f);
    if (field == "propSet") {
      pugi::xml_node n = Child(f, "name");
      // pugixml gives "" and not null for an absent node, so strlen has a terminated string to
      // measure.
      const char* text = n.text().get();
      obj.propSet.push_back(Property{std::string_view(text, std::strlen(text)), Child(f, "val")});
    } else if (field == "missingSet") {
      pugi::xml_node p = Child(f, "path");
      const char* text = p.text().get();
      obj.missingSet.push_back(
          MissingProperty{std::string_view(text, std::strlen(text)), Child(f, "fault")});
    } else if (field == "obj") {
      obj.obj = DecodeMoRef(f);
    }
  }
  return obj;
}

void AppendObjects(pugi::xml_node returnval, std::shared_ptr<const Document> doc,
                   RetrieveResult* out) {
  // Clearing comes before the early return, so that a token from the page before cannot be taken
  // for a further page.
  out->token.clear();
  if (!returnval) return;
  bool any = false;
  // A single pass over the children: token and objects in whatever order.
  for (pugi::xml_node c = returnval.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = LocalName(c);
    if (name == "token") {
      out->token = c.text().get();
    } else if (name == "objects") {
      any = true;
      out->objects.push_back(DecodeObjectContent(c));
    }
  }
  // An answer with neither objects nor a token leaves no document behind in `out`.
  if (any || !out->token.empty()) out->docs.push_back(std::move(doc));
}

runtime::Error MissingError(const ObjectContent& object) {
  if (object.missingSet.empty()) return {};
  const MissingProperty& m = object.missingSet.front();
  return runtime::Wrap(DecodeMethodFault(m.fault), PropertyOf(object.obj, m.path));
}

runtime::Error MissingError(const RetrieveResult& result) {
  for (const ObjectContent& o : result.objects) {
    if (auto err = MissingError(o)) return err;
  }
  return {};
}

std::string PropertyOf(const ManagedObjectReference& obj, std::string_view path) {
  return ToString(obj) + " property \"" + std::string(path) + "\"";
}

std::string PropertyOfValue(const ManagedObjectReference& obj, std::string_view path) {
  return obj.value + ": property \"" + std::string(path) + "\"";
}

runtime::Error SessionFaultIn(const ObjectContent& object) {
  for (const MissingProperty& missing : object.missingSet) {
    // Faults other than NotAuthenticated are passed over, wherever they stand in the list. The
    // match is returned unwrapped, without a property name, as it concerns the session and not one
    // property.
    runtime::Error fault = DecodeMethodFault(missing.fault);
    if (IsNotAuthenticated(fault)) return fault;
  }
  return {};
}

}  // namespace vmwp::vim
