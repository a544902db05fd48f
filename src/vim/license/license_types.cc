/*
 * Fills the licence records from XML by matching the names of child elements. The overloads nest:
 * an assignment reads its licence through the licence overload, and both collect KeyAnyValue
 * entries as properties. Names that match no branch are skipped, and a field whose element is
 * absent keeps its default.
 */
#include "vim/license/license_types.h"

namespace vmwp::vim::license {

using types::Append;
using types::Decoder;
using types::ForEachElement;

void Read(Decoder& d, pugi::xml_node node, KeyAnyValue& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "value") {
      out.valueType = std::string(XsiType(c));
      // The declared type picks the field: `KeyValue` fills keyValue and leaves value empty, while
      // `string` puts the text in value and leaves keyValue unset. Readers should test keyValue
      // first.
      if (out.valueType == "KeyValue") {
        Read(d, c, out.keyValue.emplace());
      } else {
        out.value = Decoder::Str(c);
      }
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, LicenseManagerLicenseInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "licenseKey") {
      out.licenseKey = Decoder::Str(c);
    } else if (n == "editionKey") {
      out.editionKey = Decoder::Str(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "total") {
      // Numbers go through the decoder instance, which can record a failure; Str is static and
      // cannot report one through `d`.
      out.total = d.Int32(c);
    } else if (n == "used") {
      out.used = d.Int32(c);
    } else if (n == "costUnit") {
      out.costUnit = Decoder::Str(c);
    } else if (n == "properties") {
      Append(d, c, out.properties);
    } else if (n == "labels") {
      Append(d, c, out.labels);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, LicenseAssignment& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "entityId") {
      out.entityId = Decoder::Str(c);
    } else if (n == "scope") {
      out.scope = Decoder::Str(c);
    } else if (n == "entityDisplayName") {
      out.entityDisplayName = Decoder::Str(c);
    } else if (n == "assignedLicense") {
      Read(d, c, out.assignedLicense);
    } else if (n == "properties") {
      Append(d, c, out.properties);
    }
  });
}

}  // namespace vmwp::vim::license
