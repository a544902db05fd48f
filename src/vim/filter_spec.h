// What the property collector is asked for: a PropertyFilterSpec, written as
// vim25 XML.
#pragma once

#include <string>
#include <vector>

#include "vim/envelope.h"
#include "vim/moref.h"

namespace vmwp::vim {

// A selection in an objectSet's selectSet. With `type` set it is a
// TraversalSpec (follow property `path` of objects of `type`); with only a
// name it refers to a TraversalSpec of that name elsewhere in the spec.
struct SelectionSpec {
  std::string name;
  std::string type;
  std::string path;
  bool skip = false;
  std::vector<SelectionSpec> selectSet;
};

struct ObjectSpec {
  ManagedObjectReference obj;
  bool skip = false;
  std::vector<SelectionSpec> selectSet;
};

struct PropertySpec {
  std::string type;
  // Every property of the type; pathSet is then ignored.
  bool all = false;
  std::vector<std::string> pathSet;
};

struct PropertyFilterSpec {
  std::vector<PropertySpec> propSet;
  std::vector<ObjectSpec> objectSet;
};

// The objects that property `path` of `obj` refers to: `obj` itself is
// skipped and the property followed.
ObjectSpec FollowSpec(const ManagedObjectReference& obj, const std::string& path);

// The objects of a container or list view: FollowSpec of its "view".
ObjectSpec ViewObjectSpec(const ManagedObjectReference& view);

// The properties `paths` of `type`; all of them when `paths` is empty.
PropertySpec PropertiesOf(std::string type, std::vector<std::string> paths);

// <name>...</name> holding the spec's elements in schema order.
void WriteFilterSpec(SoapWriter& w, std::string_view name, const PropertyFilterSpec& spec);

}  // namespace vmwp::vim
