/*
 * Fills four small records from XML elements, each in one pass over the children. A child with an
 * unlisted name is skipped, a missing one leaves its field as it was, and a repeated one
 * overwrites the earlier text. Values are kept as text, so the decoder goes unused and nothing
 * here can record an error.
 */
#include "vim/types/common.h"

namespace vmwp::vim::types {

void Read(Decoder&, pugi::xml_node node, KeyValue& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "value") {
      out.value = Decoder::Str(c);
    }
  });
}

void Read(Decoder&, pugi::xml_node node, ElementDescription& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "label") {
      out.label = Decoder::Str(c);
    } else if (n == "summary") {
      out.summary = Decoder::Str(c);
    }
  });
}

void Read(Decoder&, pugi::xml_node node, AboutInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    // Stays null for an unlisted element, which the check at the end then skips.
    std::string* field = nullptr;
    if (n == "name") {
      field = &out.name;
    } else if (n == "fullName") {
      field = &out.fullName;
    } else if (n == "vendor") {
      field = &out.vendor;
    } else if (n == "version") {
      field = &out.version;
    } else if (n == "build") {
      field = &out.build;
    } else if (n == "osType") {
      field = &out.osType;
    } else if (n == "productLineId") {
      field = &out.productLineId;
    } else if (n == "apiType") {
      field = &out.apiType;
    } else if (n == "apiVersion") {
      field = &out.apiVersion;
    } else if (n == "instanceUuid") {
      field = &out.instanceUuid;
    }
    if (field) *field = Decoder::Str(c);
  });
}

void Read(Decoder&, pugi::xml_node node, OptionValue& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "value") {
      out.value = Decoder::Str(c);
      // Taken from the value element itself, not from the record around it: a value 5 typed int is
      // kept as "5" with "int" beside it.
      out.valueType = std::string(XsiType(c));
    }
  });
}

}  // namespace vmwp::vim::types
