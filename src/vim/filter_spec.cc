/*
 * Builds the specs that tell the property collector where to start, which references to follow and
 * which properties to return, and writes them as XML through a SoapWriter. WriteFilterSpec puts
 * out the propSet elements before the objectSet ones and leaves each object's selections to
 * WriteSelection, which recurses into nested ones.
 */
#include "vim/filter_spec.h"

namespace vmwp::vim {

namespace {

void WriteSelection(SoapWriter& w, const SelectionSpec& s) {
  // An empty type marks a reference by name; path, skip and selectSet are not written then.
  if (s.type.empty()) {
    w.Open("selectSet", "SelectionSpec");
    w.Text("name", s.name);
    w.Close("selectSet");
    return;
  }
  w.Open("selectSet", "TraversalSpec");
  if (!s.name.empty()) w.Text("name", s.name);
  w.Text("type", s.type);
  w.Text("path", s.path);
  w.Bool("skip", s.skip);
  for (const SelectionSpec& child : s.selectSet) WriteSelection(w, child);
  w.Close("selectSet");
}

}  // namespace

ObjectSpec FollowSpec(const ManagedObjectReference& obj, const std::string& path) {
  ObjectSpec spec;
  spec.obj = obj;
  spec.skip = true;
  // The path doubles as the selection's name: ViewObjectSpec gets a TraversalSpec named "view"
  // that follows "view".
  spec.selectSet.push_back(SelectionSpec{path, obj.type, path, false, {}});
  return spec;
}

ObjectSpec ViewObjectSpec(const ManagedObjectReference& view) {
  return FollowSpec(view, "view");
}

PropertySpec PropertiesOf(std::string type, std::vector<std::string> paths) {
  PropertySpec spec;
  spec.type = std::move(type);
  // Has to come before the move below, which takes the contents of paths.
  spec.all = paths.empty();
  spec.pathSet = std::move(paths);
  return spec;
}

void WriteFilterSpec(SoapWriter& w, std::string_view name, const PropertyFilterSpec& spec) {
  w.Open(name);
  for (const PropertySpec& p : spec.propSet) {
    w.Open("propSet");
    w.Text("type", p.type);
    if (p.all) {
      w.Bool("all", true);
    } else {
      for (const std::string& path : p.pathSet) w.Text("pathSet", path);
    }
    w.Close("propSet");
  }
  for (const ObjectSpec& o : spec.objectSet) {
    w.Open("objectSet");
    w.Ref("obj", o.obj);
    if (o.skip) w.Bool("skip", true);
    for (const SelectionSpec& s : o.selectSet) WriteSelection(w, s);
    w.Close("objectSet");
  }
  w.Close(name);
}

}  // namespace vmwp::vim
