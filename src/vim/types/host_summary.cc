/*
 * Decodes a host's summary property, the compact view of its hardware, configuration, state and
 * current load. HostListSummary is the entry point and creates each nested part only when its
 * element appears, so a consumer can tell an absent part from one with default values. The runtime
 * part is handed to the HostRuntimeInfo overload, so its health data is decoded in the same pass.
 */
#include "vim/types/host_summary.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, HostHardwareSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "vendor") {
      out.vendor = Decoder::Str(c);
    } else if (n == "model") {
      out.model = Decoder::Str(c);
    } else if (n == "uuid") {
      out.uuid = Decoder::Str(c);
    } else if (n == "memorySize") {
      // Needs 64 bits because it counts bytes: 8 GiB is 8589934592, while a signed 32-bit value
      // ends at 2147483647.
      out.memorySize = d.Int64(c);
    } else if (n == "cpuModel") {
      out.cpuModel = Decoder::Str(c);
    } else if (n == "cpuMhz") {
      out.cpuMhz = d.Int32(c);
    } else if (n == "numCpuPkgs") {
      out.numCpuPkgs = d.Int32(c);
    } else if (n == "numCpuCores") {
      out.numCpuCores = d.Int32(c);
    } else if (n == "numCpuThreads") {
      out.numCpuThreads = d.Int32(c);
    } else if (n == "numNics") {
      out.numNics = d.Int32(c);
    } else if (n == "numHBAs") {
      out.numHBAs = d.Int32(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostConfigSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "port") {
      out.port = d.Int32(c);
    } else if (n == "product") {
      // product is a nested AboutInfo with its own overload; it stays unset when the element is
      // missing.
      Read(d, c, out.product.emplace());
    } else if (n == "vmotionEnabled") {
      out.vmotionEnabled = d.Bool(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostListSummaryQuickStats& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "overallCpuUsage") {
      out.overallCpuUsage = d.Int32(c);
    } else if (n == "overallMemoryUsage") {
      out.overallMemoryUsage = d.Int32(c);
    } else if (n == "uptime") {
      out.uptime = d.Int32(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostListSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "host") {
      out.host = DecodeMoRef(c);
    } else if (n == "hardware") {
      Read(d, c, out.hardware.emplace());
    } else if (n == "runtime") {
      Read(d, c, out.runtime.emplace());
    } else if (n == "config") {
      Read(d, c, out.config.emplace());
    } else if (n == "quickStats") {
      // Absent statistics leave the optional unset, but a counter omitted inside a present
      // quickStats element reads as 0.
      Read(d, c, out.quickStats.emplace());
    } else if (n == "overallStatus") {
      out.overallStatus = Decoder::Str(c);
    } else if (n == "rebootRequired") {
      out.rebootRequired = d.Bool(c);
    } else if (n == "managementServerIp") {
      out.managementServerIp = Decoder::Str(c);
    } else if (n == "currentEVCModeKey") {
      out.currentEVCModeKey = Decoder::Str(c);
    }
  });
}

}  // namespace vmwp::vim::types
