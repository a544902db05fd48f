/*
 * Decodes a host's config property from the top record down to its time zone and services. Each
 * optional part is created as soon as its element appears and is then read in place, so an empty
 * element gives a present record with default fields, while a missing one leaves the part unset.
 * The decoder is passed down, so an error at any depth is recorded in the same place.
 */
#include "vim/types/host_config.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, HostDateTimeSystemTimeZone& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "description") {
      out.description = Decoder::Str(c);
    } else if (n == "gmtOffset") {
      // Signed seconds: a zone at +05:30 would be 5 * 3600 + 30 * 60 = 19800.
      out.gmtOffset = d.Int32(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostDateTimeInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "timeZone") {
      Read(d, c, out.timeZone.emplace());
    } else if (n == "systemClockProtocol") {
      out.systemClockProtocol = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostService& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "label") {
      out.label = Decoder::Str(c);
    } else if (n == "required") {
      // In a new record a flag that was not sent reads as false, the same as one sent as false.
      out.required = d.Bool(c);
    } else if (n == "uninstallable") {
      out.uninstallable = d.Bool(c);
    } else if (n == "running") {
      out.running = d.Bool(c);
    } else if (n == "policy") {
      out.policy = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostServiceInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    // The name service occurs at two levels: in the config it is the single wrapper, and in here
    // it repeats, once for each service.
    if (n == "service") Append(d, c, out.service);
  });
}

void Read(Decoder& d, pugi::xml_node node, HostConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "host") {
      out.host = DecodeMoRef(c);
    } else if (n == "product") {
      Read(d, c, out.product.emplace());
    } else if (n == "network") {
      Read(d, c, out.network.emplace());
    } else if (n == "service") {
      Read(d, c, out.service.emplace());
    } else if (n == "dateTimeInfo") {
      Read(d, c, out.dateTimeInfo.emplace());
    }
  });
}

}  // namespace vmwp::vim::types
