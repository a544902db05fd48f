/*
 * Decodes a datastore's properties from XML. SetProperty picks the field by property path and
 * hands the value to DecodeInto, with the Read overloads here covering the record types. Nested
 * records are read with the same decoder as their parent, so one malformed number in an extent
 * counts as an error of the whole info. The first such error is the one kept.
 */
#include "vim/types/datastore.h"

#include "vim/types/object.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, DatastoreSummary& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "datastore") {
      out.datastore = DecodeMoRef(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "url") {
      out.url = Decoder::Str(c);
    } else if (n == "capacity") {
      // A size the server leaves out stays at its default 0, so in a fresh record it looks the
      // same as a size sent as 0.
      out.capacity = d.Int64(c);
    } else if (n == "freeSpace") {
      out.freeSpace = d.Int64(c);
    } else if (n == "uncommitted") {
      out.uncommitted = d.Int64(c);
    } else if (n == "accessible") {
      out.accessible = d.Bool(c);
    } else if (n == "multipleHostAccess") {
      // Optional, unlike accessible: no element leaves it unset, which a caller can tell from a
      // sent false.
      out.multipleHostAccess = d.Bool(c);
    } else if (n == "type") {
      out.type = Decoder::Str(c);
    } else if (n == "maintenanceMode") {
      out.maintenanceMode = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostScsiDiskPartition& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "diskName") {
      out.diskName = Decoder::Str(c);
    } else if (n == "partition") {
      out.partition = d.Int32(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostVmfsVolume& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "type") {
      out.type = Decoder::Str(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "capacity") {
      out.capacity = d.Int64(c);
    } else if (n == "version") {
      out.version = Decoder::Str(c);
    } else if (n == "uuid") {
      out.uuid = Decoder::Str(c);
    } else if (n == "extent") {
      // Each extent element is one partition, so a volume spanning three disks yields three
      // entries in document order.
      Append(d, c, out.extent);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostNasVolume& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "type") {
      out.type = Decoder::Str(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "capacity") {
      out.capacity = d.Int64(c);
    } else if (n == "remoteHost") {
      out.remoteHost = Decoder::Str(c);
    } else if (n == "remotePath") {
      out.remotePath = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, DatastoreInfo& out) {
  // Comes from the attribute of the info element, so it is known before any child is visited and
  // the order of the children does not matter.
  out.type = std::string(XsiType(node));
  // The subtype decides which volume element may appear; a stray <vmfs> in a
  // NAS info would be a server bug, and reading it would mislabel the store.
  bool is_vmfs = out.type == "VmfsDatastoreInfo";
  // For any other subtype, such as LocalDatastoreInfo, both flags are false and both volumes stay
  // unset.
  bool is_nas = out.type == "NasDatastoreInfo";
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "url") {
      out.url = Decoder::Str(c);
    } else if (n == "freeSpace") {
      out.freeSpace = d.Int64(c);
    } else if (n == "maxFileSize") {
      out.maxFileSize = d.Int64(c);
    } else if (n == "timestamp") {
      out.timestamp = d.DateTime(c);
    } else if (n == "vmfs" && is_vmfs) {
      // emplace starts from a blank volume, so nothing from an earlier one can linger in fields
      // this element omits.
      Read(d, c, out.vmfs.emplace());
    } else if (n == "nas" && is_nas) {
      Read(d, c, out.nas.emplace());
    }
  });
}

// Paths are compared whole: "summary.name" is not resolved into the summary but ends as an
// unsupported path.
runtime::Error SetProperty(Datastore& ds, std::string_view path, pugi::xml_node val) {
  if (path == "summary") return DecodeInto(ds.summary, val);
  if (path == "info") return DecodeInto(ds.info, val);
  if (path == "name") return DecodeInto(ds.name, val);
  return UnsupportedPath("Datastore", path);
}

}  // namespace vmwp::vim::types
