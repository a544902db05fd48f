// Small records shared by several managed objects' properties.
#pragma once

#include <string>

#include "vim/types/decoder.h"

namespace vmwp::vim::types {

struct KeyValue {
  std::string key;
  std::string value;
};

// ElementDescription and its subtypes (only the base fields are used): a
// health state, an identifier type, a sensor status, a counter's name.
struct ElementDescription {
  std::string key;
  std::string label;
  std::string summary;
};

// A product description: the service content's `about`, a host's
// config.product and summary.config.product.
struct AboutInfo {
  std::string name;
  std::string fullName;
  std::string vendor;
  std::string version;
  std::string build;
  std::string osType;
  std::string productLineId;
  std::string apiType;
  std::string apiVersion;
  std::string instanceUuid;
};

// One OptionValue (extraConfig and the like). The value is polymorphic
// (xsd:anyType); `valueType` keeps its xsi:type ("string", "int", ...) so
// callers can tell a text option from a number.
struct OptionValue {
  std::string key;
  std::string value;
  std::string valueType;
};

void Read(Decoder& d, pugi::xml_node node, KeyValue& out);
void Read(Decoder& d, pugi::xml_node node, ElementDescription& out);
void Read(Decoder& d, pugi::xml_node node, AboutInfo& out);
void Read(Decoder& d, pugi::xml_node node, OptionValue& out);

}  // namespace vmwp::vim::types
