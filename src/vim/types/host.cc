/*
 * Stores one retrieved HostSystem property in the field its path names; calls for different paths
 * build up the same host.
 */
#include "vim/types/host.h"

#include "vim/types/object.h"

namespace vmwp::vim::types {

runtime::Error SetProperty(HostSystem& host, std::string_view path, pugi::xml_node val) {
  if (path == "summary") return DecodeInto(host.summary, val);
  if (path == "config") return DecodeInto(host.config, val);
  if (path == "hardware") return DecodeInto(host.hardware, val);
  if (path == "runtime") return DecodeInto(host.runtime, val);
  if (path == "vm") return DecodeArrayInto(host.vm, val);
  if (path == "datastore") return DecodeArrayInto(host.datastore, val);
  if (path == "network") return DecodeArrayInto(host.network, val);
  if (path == "name") return DecodeInto(host.name, val);
  if (path == "parent") return DecodeInto(host.parent, val);
  if (path == "runtime.connectionState") return DecodeInto(host.runtimeConnectionState, val);
  if (path == "config.network") {
    // Created only when absent, since a fresh emplace would wipe a config already decoded. A
    // present config may therefore hold nothing but the network, and it stays present even if
    // decoding the network fails.
    if (!host.config) host.config.emplace();
    return DecodeInto(host.config->network, val);
  }
  return UnsupportedPath("HostSystem", path);
}

}  // namespace vmwp::vim::types
