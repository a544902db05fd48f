/*
 * Decodes the XML of a host's network settings into plain structs, with one Read overload per
 * struct. An overload walks the child elements of its node, matches them by name and stores the
 * ones it knows, so an unknown name is passed over and a field whose element is absent keeps the
 * value it had. HostNetworkInfo is the root: its lists lead down to adapters, switches and port
 * groups, which hand nested elements to further overloads. One Decoder is passed along the whole
 * walk, and no overload here checks it, so the caller has to look at d.error() before using the
 * result.
 */
#include "vim/types/host_network.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, HostIpConfigIpV6Address& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "ipAddress") {
      out.ipAddress = Decoder::Str(c);
    } else if (n == "prefixLength") {
      out.prefixLength = d.Int32(c);
    } else if (n == "origin") {
      out.origin = Decoder::Str(c);
    } else if (n == "dadState") {
      out.dadState = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostIpConfigIpV6AddressConfiguration& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "ipV6Address") {
      // The element repeats once per address, so each occurrence adds an entry; a plain assignment
      // would keep just the last address.
      Append(d, c, out.ipV6Address);
    } else if (n == "autoConfigurationEnabled") {
      // Set only when the element occurs, which keeps an explicit false apart from a setting the
      // server did not send.
      out.autoConfigurationEnabled = d.Bool(c);
    } else if (n == "dhcpV6Enabled") {
      out.dhcpV6Enabled = d.Bool(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostIpConfig& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "dhcp") {
      out.dhcp = d.Bool(c);
    } else if (n == "ipAddress") {
      out.ipAddress = Decoder::Str(c);
    } else if (n == "subnetMask") {
      out.subnetMask = Decoder::Str(c);
    } else if (n == "ipV6Config") {
      // emplace() creates the struct before Read fills it in place, so an empty ipV6Config element
      // still gives a present value with no addresses. A repeated element would replace the
      // earlier value, not merge with it.
      Read(d, c, out.ipV6Config.emplace());
    }
  });
}

// The decoder stays unnamed because all four fields are text and Decoder::Str is static. The
// parameter is kept so that callers can use the same Read(d, c, out) form as for the other
// structs.
void Read(Decoder&, pugi::xml_node node, HostIpRouteConfig& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "defaultGateway") {
      out.defaultGateway = Decoder::Str(c);
    } else if (n == "gatewayDevice") {
      out.gatewayDevice = Decoder::Str(c);
    } else if (n == "ipV6DefaultGateway") {
      out.ipV6DefaultGateway = Decoder::Str(c);
    } else if (n == "ipV6GatewayDevice") {
      out.ipV6GatewayDevice = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostVirtualNicIpRouteSpec& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    // HostIpRouteConfig or its HostIpRouteConfigSpec subtype: same fields.
    if (n == "ipRouteConfig") Read(d, c, out.ipRouteConfig.emplace());
  });
}

void Read(Decoder& d, pugi::xml_node node, HostVirtualNicSpec& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "ip") {
      Read(d, c, out.ip.emplace());
    } else if (n == "mac") {
      out.mac = Decoder::Str(c);
    } else if (n == "portgroup") {
      out.portgroup = Decoder::Str(c);
    } else if (n == "mtu") {
      out.mtu = d.Int32(c);
    } else if (n == "ipRouteSpec") {
      Read(d, c, out.ipRouteSpec.emplace());
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostVirtualNic& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "device") {
      out.device = Decoder::Str(c);
    } else if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "portgroup") {
      out.portgroup = Decoder::Str(c);
    } else if (n == "spec") {
      // spec is a plain member, so it is filled in place without emplace(). An adapter without a
      // spec element ends up with a default one, which looks the same as an empty spec.
      Read(d, c, out.spec);
    }
  });
}

void Read(Decoder&, pugi::xml_node node, PhysicalNic& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "device") {
      out.device = Decoder::Str(c);
    } else if (n == "pci") {
      out.pci = Decoder::Str(c);
    } else if (n == "driver") {
      out.driver = Decoder::Str(c);
    } else if (n == "mac") {
      out.mac = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostVirtualSwitch& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "numPorts") {
      out.numPorts = d.Int32(c);
    } else if (n == "mtu") {
      out.mtu = d.Int32(c);
    } else if (n == "portgroup") {
      // These are strings naming port groups, not the port groups themselves; the full records are
      // collected by the HostNetworkInfo overload.
      Append(d, c, out.portgroup);
    } else if (n == "pnic") {
      Append(d, c, out.pnic);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostProxySwitch& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "dvsUuid") {
      out.dvsUuid = Decoder::Str(c);
    } else if (n == "dvsName") {
      out.dvsName = Decoder::Str(c);
    } else if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "uplinkPort") {
      Append(d, c, out.uplinkPort);
    } else if (n == "pnic") {
      Append(d, c, out.pnic);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostPortGroupSpec& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "vlanId") {
      // Stays 0 when the element is absent, so 0 does not tell whether the server sent it.
      out.vlanId = d.Int32(c);
    } else if (n == "vswitchName") {
      out.vswitchName = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostPortGroup& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = Decoder::Str(c);
    } else if (n == "vswitch") {
      out.vswitch = Decoder::Str(c);
    } else if (n == "spec") {
      Read(d, c, out.spec);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostNetworkInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "vnic") {
      // Both adapter lists use the same HostVirtualNic overload; only the element name decides
      // which list an entry joins.
      Append(d, c, out.vnic);
    } else if (n == "consoleVnic") {
      Append(d, c, out.consoleVnic);
    } else if (n == "pnic") {
      // The type of the target vector picks the decoding: here pnic yields whole PhysicalNic
      // records, while the same element name inside a switch yields key strings.
      Append(d, c, out.pnic);
    } else if (n == "vswitch") {
      Append(d, c, out.vswitch);
    } else if (n == "proxySwitch") {
      Append(d, c, out.proxySwitch);
    } else if (n == "portgroup") {
      Append(d, c, out.portgroup);
    }
  });
}

}  // namespace vmwp::vim::types
