// The counter file of the generic performance kind,
// "vmware_perf_counter_cfg.json" in the folder of the running executable.
//
// The folder is that of the executable the kernel started (/proc/self/exe),
// not of argv[0]: a program started through PATH has a bare name there,
// which would point at the working directory or the root.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/deserializer.h"
#include "model/performance_counter_config.h"
#include "runtime/error.h"

namespace vmwp::config {

inline constexpr const char* kPerfCounterFileName = "vmware_perf_counter_cfg.json";

// The counter file's path beside the executable that `exeLink` (a symbolic
// link such as /proc/self/exe) resolves to. A link that cannot be resolved
// is an error, never a path under "/".
runtime::Result<std::string> getPerformanceCounterConfigFilePath(
    std::string_view exeLink = "/proc/self/exe");

// Reads the whole file on every call, so an edited file counts from the
// next run on; the reader's errors (missing file, invalid JSON) come back
// unchanged.
std::shared_ptr<model::PerfCfgService> NewPerfCfgService(
    std::shared_ptr<const json::DeserializerJSON> reader =
        std::make_shared<json::deserializerJSONImpl>(),
    std::string exeLink = "/proc/self/exe");

}  // namespace vmwp::config
