// What the property collector answers: objects with their property values.
//
// Values stay XML nodes of the parsed answers, decoded later by whoever knows
// their type (XsiType() names it). A RetrieveResult owns the documents its
// nodes live in (one per object when the answer was streamed), so nodes and
// names stay valid as long as the result (or a move of it) lives. Nothing is
// copied per property: names and values point into the received buffers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/response.h"

namespace vmwp::vim {

struct Property {
  std::string_view name;  // the property path as asked for
  pugi::xml_node val;
};

struct MissingProperty {
  std::string_view path;
  pugi::xml_node fault;  // a LocalizedMethodFault
};

struct ObjectContent {
  ManagedObjectReference obj;
  std::vector<Property> propSet;
  std::vector<MissingProperty> missingSet;

  // The value of property `name`, or an empty node when it was not set.
  pugi::xml_node Get(std::string_view name) const;
};

struct RetrieveResult {
  std::vector<std::shared_ptr<const Document>> docs;
  std::vector<ObjectContent> objects;
  // Set while the server holds more pages.
  std::string token;
};

// One <objects> element; names and nodes point into its document.
ObjectContent DecodeObjectContent(pugi::xml_node objects);

// Appends the <objects> of a RetrieveResult element (the <returnval> of
// RetrievePropertiesEx and ContinueRetrievePropertiesEx) to `out`, keeps
// `doc` alive in it and replaces its token. An empty node adds nothing and
// clears the token.
void AppendObjects(pugi::xml_node returnval, std::shared_ptr<const Document> doc,
                   RetrieveResult* out);

// The first fault of the object's missingSet as an error saying which object
// and path it concerns ("HostSystem:host-1 property \"summary\": ..."), with
// the fault as its cause; no error when nothing is missing.
runtime::Error MissingError(const ObjectContent& object);

// MissingError of the first object that has one.
runtime::Error MissingError(const RetrieveResult& result);

// The NotAuthenticated fault among the object's missing properties, if any:
// a session the server no longer accepts, which a caller reports as the
// error it is rather than as a blank field.
runtime::Error SessionFaultIn(const ObjectContent& object);

// How errors name a property of an object: "HostSystem:host-1 property
// \"summary\"", and the shorter "host-1: property \"summary\"".
std::string PropertyOf(const ManagedObjectReference& obj, std::string_view path);
std::string PropertyOfValue(const ManagedObjectReference& obj, std::string_view path);

// Decodes `object` into `typed`, which starts out empty: its `self`, and
// each property through the SetProperty declared beside T. A property the
// server could not give stays absent, except a session fault
// (SessionFaultIn). A property that cannot be decoded is an error wrapped
// with the name `where` gives it (PropertyOf or PropertyOfValue).
template <class T>
runtime::Error DecodeProperties(const ObjectContent& object, T& typed,
                                std::string (*where)(const ManagedObjectReference&,
                                                     std::string_view)) {
  if (runtime::Error err = SessionFaultIn(object)) return err;
  typed.self = object.obj;
  for (const Property& prop : object.propSet) {
    if (runtime::Error err = SetProperty(typed, prop.name, prop.val)) {
      return runtime::Wrap(err, where(object.obj, prop.name));
    }
  }
  return {};
}

}  // namespace vmwp::vim
