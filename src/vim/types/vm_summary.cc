/*
 * Decodes a virtual machine's summary and the five records nested in it. The reader at the end
 * dispatches to the others, each of which fills one part from its own element. They share the
 * caller's Decoder, so a bad number in quickStats fails the decode of the entire summary, not just
 * that part.
 */
#include "vim/types/vm_summary.h"

namespace vmwp::vim::types {

// VirtualMachine also holds this record type as its separate runtime property, so a change here
// concerns more than the summary.
void Read(Decoder& d, pugi::xml_node node, VirtualMachineRuntimeInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "host") {
      // DecodeMoRef is not given the Decoder, so nothing about a reference is recorded there.
      out.host = DecodeMoRef(c);
    } else if (n == "connectionState") {
      out.connectionState = Decoder::Str(c);
    } else if (n == "powerState") {
      out.powerState = Decoder::Str(c);
    } else if (n == "bootTime") {
      out.bootTime = d.DateTime(c);
    }
  });
}

// All fields are text, so nothing can be malformed and the Decoder is unnamed. The parameter must
// stay, because the callers select the overload by this signature.
void Read(Decoder&, pugi::xml_node node, VirtualMachineGuestSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "guestId") {
      out.guestId = Decoder::Str(c);
    } else if (n == "guestFullName") {
      out.guestFullName = Decoder::Str(c);
    } else if (n == "toolsStatus") {
      out.toolsStatus = Decoder::Str(c);
    } else if (n == "toolsRunningStatus") {
      out.toolsRunningStatus = Decoder::Str(c);
    } else if (n == "hostName") {
      out.hostName = Decoder::Str(c);
    } else if (n == "ipAddress") {
      out.ipAddress = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualMachineConfigSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "template") {
      // The element is called template, but that is a C++ keyword, hence the trailing underscore
      // on the member.
      out.template_ = d.Bool(c);
    } else if (n == "vmPathName") {
      out.vmPathName = Decoder::Str(c);
    } else if (n == "memorySizeMB") {
      out.memorySizeMB = d.Int32(c);
    } else if (n == "numCpu") {
      out.numCpu = d.Int32(c);
    } else if (n == "numEthernetCards") {
      out.numEthernetCards = d.Int32(c);
    } else if (n == "numVirtualDisks") {
      out.numVirtualDisks = d.Int32(c);
    } else if (n == "uuid") {
      out.uuid = Decoder::Str(c);
    } else if (n == "instanceUuid") {
      out.instanceUuid = Decoder::Str(c);
    } else if (n == "guestId") {
      out.guestId = Decoder::Str(c);
    } else if (n == "guestFullName") {
      out.guestFullName = Decoder::Str(c);
    }
  });
}

// Read as 64-bit because storage sizes outgrow 32 bits quickly: 3 GiB is 3221225472 bytes, above
// the int32_t maximum of 2147483647.
void Read(Decoder& d, pugi::xml_node node, VirtualMachineStorageSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "committed") {
      out.committed = d.Int64(c);
    } else if (n == "uncommitted") {
      out.uncommitted = d.Int64(c);
    } else if (n == "unshared") {
      out.unshared = d.Int64(c);
    }
  });
}

// These counters go through Int32, unlike the storage sizes, so a field that needs a wider range
// must change both its type and its read call.
void Read(Decoder& d, pugi::xml_node node, VirtualMachineQuickStats& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "overallCpuUsage") {
      out.overallCpuUsage = d.Int32(c);
    } else if (n == "guestMemoryUsage") {
      out.guestMemoryUsage = d.Int32(c);
    } else if (n == "hostMemoryUsage") {
      out.hostMemoryUsage = d.Int32(c);
    } else if (n == "uptimeSeconds") {
      out.uptimeSeconds = d.Int32(c);
    }
  });
}

// A nested record is present exactly when its element arrived, so callers must test each one
// before use.
void Read(Decoder& d, pugi::xml_node node, VirtualMachineSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "vm") {
      out.vm = DecodeMoRef(c);
    } else if (n == "runtime") {
      // Calling emplace discards an earlier value, so if the element came twice, the second would
      // replace the first instead of merging with it. The same holds for the other nested records
      // below.
      Read(d, c, out.runtime.emplace());
    } else if (n == "guest") {
      Read(d, c, out.guest.emplace());
    } else if (n == "config") {
      Read(d, c, out.config.emplace());
    } else if (n == "storage") {
      Read(d, c, out.storage.emplace());
    } else if (n == "quickStats") {
      Read(d, c, out.quickStats.emplace());
    } else if (n == "overallStatus") {
      out.overallStatus = Decoder::Str(c);
    }
  });
}

}  // namespace vmwp::vim::types
