// Licence records of the license manager and its assignment manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "vim/types/common.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::license {

// A KeyAnyValue. Values are of any type: plain values keep their text and
// type name ("string", "int", "dateTime"); the "feature" entries hold a
// KeyValue, kept as such.
struct KeyAnyValue {
  std::string key;
  std::string valueType;
  std::string value;
  std::optional<types::KeyValue> keyValue;
};

struct LicenseManagerLicenseInfo {
  std::string licenseKey;
  std::string editionKey;
  std::string name;
  int32_t total = 0;  // 0 for unlimited and evaluation licences
  int32_t used = 0;
  std::string costUnit;  // cpuPackage, cpuCore, server, vm, ...
  std::vector<KeyAnyValue> properties;
  std::vector<types::KeyValue> labels;
};

struct LicenseAssignment {
  std::string entityId;
  std::string scope;
  // The entity's name in the inventory, such as a host's name or address.
  std::string entityDisplayName;
  LicenseManagerLicenseInfo assignedLicense;
  std::vector<KeyAnyValue> properties;
};

void Read(types::Decoder& d, pugi::xml_node node, KeyAnyValue& out);
void Read(types::Decoder& d, pugi::xml_node node, LicenseManagerLicenseInfo& out);
void Read(types::Decoder& d, pugi::xml_node node, LicenseAssignment& out);

}  // namespace vmwp::vim::license
