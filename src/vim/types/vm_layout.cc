/*
 * Reads a flat table of files plus the disk and snapshot layouts, which point into that table by
 * integer key. The nesting runs from layout to disk to chain unit to file keys, with Append
 * calling the next reader at each level. Keys are stored as they arrive and are not matched
 * against the file list here, so a caller must look them up and handle a key with no file.
 */
#include "vim/types/vm_layout.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExFileInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = d.Int32(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "type") {
      out.type = Decoder::Str(c);
    } else if (n == "size") {
      out.size = d.Int64(c);
    } else if (n == "uniqueSize") {
      out.uniqueSize = d.Int64(c);
    } else if (n == "accessible") {
      out.accessible = d.Bool(c);
    }
  });
}

// The keys are repeated leaves, not one list element: fileKey 4 followed by fileKey 5 gives {4,
// 5}.
void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExDiskUnit& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "fileKey") Append(d, c, out.fileKey);
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExDiskLayout& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = d.Int32(c);
    } else if (n == "chain") {
      // Append keeps document order, and the order of the chain carries meaning.
      Append(d, c, out.chain);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutExSnapshotLayout& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = DecodeMoRef(c);
    } else if (n == "dataKey") {
      // Both keys stay 0 when their element is absent, which looks the same as a key of 0 that was
      // sent.
      out.dataKey = d.Int32(c);
    } else if (n == "memoryKey") {
      out.memoryKey = d.Int32(c);
    } else if (n == "disk") {
      Append(d, c, out.disk);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualMachineFileLayoutEx& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "file") {
      Append(d, c, out.file);
    } else if (n == "disk") {
      Append(d, c, out.disk);
    } else if (n == "snapshot") {
      Append(d, c, out.snapshot);
    } else if (n == "timestamp") {
      // The optional is engaged even if the time is malformed; only the Decoder's error tells the
      // difference.
      out.timestamp = d.DateTime(c);
    }
  });
}

}  // namespace vmwp::vim::types
