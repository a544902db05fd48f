/*
 * Turns the nested snapshot elements into a tree of the same shape, held by value: each node owns
 * its children.
 */
#include "vim/types/vm_snapshot.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, VirtualMachineSnapshotTree& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "snapshot") {
      out.snapshot = DecodeMoRef(c);
    } else if (n == "vm") {
      out.vm = DecodeMoRef(c);
    } else if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "description") {
      out.description = Decoder::Str(c);
    } else if (n == "id") {
      out.id = d.Int32(c);
    } else if (n == "createTime") {
      out.createTime = d.DateTime(c);
    } else if (n == "state") {
      out.state = Decoder::Str(c);
    } else if (n == "quiesced") {
      out.quiesced = d.Bool(c);
    } else if (n == "replaySupported") {
      out.replaySupported = d.Bool(c);
    } else if (n == "childSnapshotList") {
      // Recurses into this same function through Append, one level per snapshot generation. The
      // child goes into this node's own list, so the list that holds this node does not grow, and
      // out stays valid meanwhile.
      Append(d, c, out.childSnapshotList);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualMachineSnapshotInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "currentSnapshot") {
      // Left as std::nullopt when the element is absent.
      out.currentSnapshot = DecodeMoRef(c);
    } else if (n == "rootSnapshotList") {
      Append(d, c, out.rootSnapshotList);
    }
  });
}

}  // namespace vmwp::vim::types
