// Access to the checksum file, which lies beside the configuration file.
//
// The file is replaced atomically (a temporary file in the same folder,
// flushed, then renamed over the old one), so a crash or a full disk never
// leaves a half-written store, and it is created readable and writable by
// its owner only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/checksum_config.h"

namespace vmwp::config {

inline constexpr const char* kConfigFileName = "vmware_agent_plugin_cfg.json";
inline constexpr const char* kChecksumFileName = "platform_vmware_checksum_cfg.json";

// The checksum file's path for the configuration file at `configPath`: the
// first occurrence of the configuration file name replaced by the checksum
// file name, or, when the path does not contain that name, the checksum
// file name in the configuration file's folder (never the configuration
// file itself). An empty or blank configuration path gives "".
std::string ChecksumFilePath(const std::string& configPath);

// The file access for the configuration file path that `configPath` returns
// at each call.
std::shared_ptr<model::CfgService> NewCfgService(std::function<std::string()> configPath);

}  // namespace vmwp::config
