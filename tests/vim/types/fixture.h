// Loading the captured and hand-written property-collector answers under
// fixtures/.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "vim/xml.h"

namespace vmwp::vim::types::testing {

inline std::unique_ptr<pugi::xml_document> LoadFixture(const std::string& name) {
  const char* root = std::getenv("VMWP_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/tests/vim/types/fixtures/" + name;
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_parse_result r = doc->load_file(path.c_str());
  EXPECT_TRUE(r) << path << ": " << r.description();
  return doc;
}

// The <objects> elements of a RetrievePropertiesEx answer.
inline std::vector<pugi::xml_node> Objects(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> out;
  pugi::xml_node rv = Child(
      Child(Child(doc.document_element(), "Body"), "RetrievePropertiesExResponse"), "returnval");
  for (pugi::xml_node o = Child(rv, "objects"); o; o = NextSame(o)) out.push_back(o);
  return out;
}

}  // namespace vmwp::vim::types::testing
