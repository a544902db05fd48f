// The HostSystem managed object with the properties the collectors read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/types/host_config.h"
#include "vim/types/host_hardware.h"
#include "vim/types/host_runtime.h"
#include "vim/types/host_summary.h"

namespace vmwp::vim::types {

struct HostSystem {
  ManagedObjectReference self;
  std::optional<std::string> name;
  std::optional<ManagedObjectReference> parent;
  std::optional<HostListSummary> summary;
  std::optional<HostConfigInfo> config;
  std::optional<HostHardwareInfo> hardware;
  std::optional<HostRuntimeInfo> runtime;
  std::optional<std::vector<ManagedObjectReference>> vm;
  std::optional<std::vector<ManagedObjectReference>> datastore;
  std::optional<std::vector<ManagedObjectReference>> network;
  // "runtime.connectionState" asked for alone (cluster members), kept apart
  // so that a runtime which was never retrieved does not look present.
  std::optional<std::string> runtimeConnectionState;
};

// Paths: name, parent, summary, config, hardware, runtime, vm, datastore,
// network, runtime.connectionState, config.network.
runtime::Error SetProperty(HostSystem& host, std::string_view path, pugi::xml_node val);

}  // namespace vmwp::vim::types
