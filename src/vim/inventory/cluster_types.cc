/*
 * Turns the XML of a cluster's properties into records. SetProperty picks the field by property
 * path, and the Read overloads decode the structured values. Each Read walks the child elements
 * and matches them by name, so their order does not matter and unknown elements are passed over. A
 * field whose element is missing keeps its default, which for the optional ones means unset.
 */
#include "vim/inventory/cluster_types.h"

#include "vim/types/object.h"

namespace vmwp::vim::inventory {

using types::Decoder;
using types::ForEachElement;

void Read(Decoder& d, pugi::xml_node node, ClusterDasConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "enabled") {
      out.enabled = d.Bool(c);
    } else if (n == "vmMonitoring") {
      out.vmMonitoring = Decoder::Str(c);
    } else if (n == "hostMonitoring") {
      out.hostMonitoring = Decoder::Str(c);
    } else if (n == "failoverLevel") {
      // Not optional, unlike the flags: 0 stands both for a level of 0 that was sent and for a
      // missing element.
      out.failoverLevel = d.Int32(c);
    } else if (n == "admissionControlEnabled") {
      out.admissionControlEnabled = d.Bool(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, ClusterDrsConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "enabled") {
      out.enabled = d.Bool(c);
    } else if (n == "enableVmBehaviorOverrides") {
      out.enableVmBehaviorOverrides = d.Bool(c);
    } else if (n == "defaultVmBehavior") {
      out.defaultVmBehavior = Decoder::Str(c);
    } else if (n == "vmotionRate") {
      out.vmotionRate = d.Int32(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, ClusterDpmConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "enabled") {
      out.enabled = d.Bool(c);
    } else if (n == "defaultDpmBehavior") {
      out.defaultDpmBehavior = Decoder::Str(c);
    } else if (n == "hostPowerActionRate") {
      out.hostPowerActionRate = d.Int32(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, ClusterConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "dasConfig") {
      // emplace makes the record present as soon as the element is seen, even an empty one:
      // dasConfig then has a value while its enabled flag is still unset. A repeated element
      // starts again from a fresh record.
      Read(d, c, out.dasConfig.emplace());
    } else if (n == "drsConfig") {
      Read(d, c, out.drsConfig.emplace());
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, ClusterConfigInfoEx& out) {
  // The type comes from the node's own xsi:type attribute, not from a child element, so it is read
  // outside the walk.
  out.type = std::string(XsiType(node));
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "vmSwapPlacement") {
      out.vmSwapPlacement = Decoder::Str(c);
    } else if (n == "dasConfig") {
      Read(d, c, out.dasConfig.emplace());
    } else if (n == "drsConfig") {
      Read(d, c, out.drsConfig.emplace());
    } else if (n == "dpmConfigInfo") {
      Read(d, c, out.dpmConfigInfo.emplace());
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, ClusterComputeResourceSummary& out) {
  out.type = std::string(XsiType(node));
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "totalCpu") {
      out.totalCpu = d.Int32(c);
    } else if (n == "totalMemory") {
      // Needs 64 bits: in bytes, 4 GiB is already 4294967296, past the int32_t range.
      out.totalMemory = d.Int64(c);
    } else if (n == "numCpuCores") {
      out.numCpuCores = d.Int32(c);
    } else if (n == "numCpuThreads") {
      out.numCpuThreads = d.Int32(c);
    } else if (n == "effectiveCpu") {
      out.effectiveCpu = d.Int32(c);
    } else if (n == "effectiveMemory") {
      // Stored as sent, in MB, while totalMemory is in bytes; scale one of them before comparing
      // the two.
      out.effectiveMemory = d.Int64(c);
    } else if (n == "numHosts") {
      out.numHosts = d.Int32(c);
    } else if (n == "numEffectiveHosts") {
      out.numEffectiveHosts = d.Int32(c);
    } else if (n == "overallStatus") {
      out.overallStatus = Decoder::Str(c);
    } else if (n == "currentFailoverLevel") {
      out.currentFailoverLevel = d.Int32(c);
    } else if (n == "numVmotions") {
      out.numVmotions = d.Int32(c);
    } else if (n == "currentEVCModeKey") {
      out.currentEVCModeKey = Decoder::Str(c);
    }
  });
}

// Paths are compared whole: "summary" is taken, but a nested path such as "summary.numHosts"
// matches no branch and ends in UnsupportedPath.
runtime::Error SetProperty(ClusterComputeResource& cluster, std::string_view path,
                           pugi::xml_node val) {
  using types::DecodeArrayInto;
  using types::DecodeInto;
  if (path == "name") return DecodeInto(cluster.name, val);
  if (path == "parent") return DecodeInto(cluster.parent, val);
  if (path == "summary") return DecodeInto(cluster.summary, val);
  if (path == "configuration") return DecodeInto(cluster.configuration, val);
  if (path == "configurationEx") return DecodeInto(cluster.configurationEx, val);
  // The value is a list of references, hence the array form.
  if (path == "host") return DecodeArrayInto(cluster.host, val);
  return types::UnsupportedPath("ClusterComputeResource", path);
}

}  // namespace vmwp::vim::inventory
