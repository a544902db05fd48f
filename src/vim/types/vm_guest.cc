/*
 * Fills the guest records by walking each element's children once and matching their local names.
 * The GuestInfo reader is the outermost one: it passes net and disk children to Append, which adds
 * an item and calls that item's reader, and the NIC reader goes down to ipConfig and its addresses
 * in the same way. One Decoder is passed through all levels, so a malformed value deep inside
 * surfaces as the error of the whole decode, while reading goes on. Fields whose element is
 * missing keep the defaults set in the header.
 */
#include "vim/types/vm_guest.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, NetIpConfigInfoIpAddress& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "ipAddress") {
      out.ipAddress = Decoder::Str(c);
    } else if (n == "prefixLength") {
      out.prefixLength = d.Int32(c);
    } else if (n == "origin") {
      out.origin = Decoder::Str(c);
    } else if (n == "state") {
      out.state = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, NetIpConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "ipAddress") Append(d, c, out.ipAddress);
  });
}

void Read(Decoder& d, pugi::xml_node node, GuestNicInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "network") {
      out.network = Decoder::Str(c);
    } else if (n == "ipAddress") {
      // In a NIC this is a plain text leaf that may repeat, so Append picks the std::string
      // overload and keeps document order.
      Append(d, c, out.ipAddress);
    } else if (n == "macAddress") {
      out.macAddress = Decoder::Str(c);
    } else if (n == "connected") {
      out.connected = d.Bool(c);
    } else if (n == "deviceConfigId") {
      out.deviceConfigId = d.Int32(c);
    } else if (n == "ipConfig") {
      // The optional is engaged before reading, so an ipConfig element without children is present
      // with an empty list.
      Read(d, c, out.ipConfig.emplace());
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, GuestDiskInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "diskPath") {
      out.diskPath = Decoder::Str(c);
    } else if (n == "capacity") {
      out.capacity = d.Int64(c);
    } else if (n == "freeSpace") {
      out.freeSpace = d.Int64(c);
    } else if (n == "filesystemType") {
      out.filesystemType = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, GuestInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "net") {
      Append(d, c, out.net);
    } else if (n == "disk") {
      Append(d, c, out.disk);
    } else if (n == "toolsStatus") {
      out.toolsStatus = Decoder::Str(c);
    } else if (n == "toolsRunningStatus") {
      out.toolsRunningStatus = Decoder::Str(c);
    } else if (n == "toolsVersionStatus2") {
      out.toolsVersionStatus2 = Decoder::Str(c);
    } else if (n == "toolsVersion") {
      out.toolsVersion = Decoder::Str(c);
    } else if (n == "guestId") {
      out.guestId = Decoder::Str(c);
    } else if (n == "guestFamily") {
      out.guestFamily = Decoder::Str(c);
    } else if (n == "guestFullName") {
      out.guestFullName = Decoder::Str(c);
    } else if (n == "hostName") {
      out.hostName = Decoder::Str(c);
    } else if (n == "ipAddress") {
      // A single text, unlike the list in GuestNicInfo; if the element repeated, the last one
      // would win.
      out.ipAddress = Decoder::Str(c);
    } else if (n == "guestState") {
      out.guestState = Decoder::Str(c);
    }
  });
}

}  // namespace vmwp::vim::types
