// Environment overrides of the configuration record. Each field is looked up
// under a name derived from its field name (PREFIX_FIELD, or
// PREFIX_BLOCK_FIELD inside a block, in capitals) or, where the field has an
// explicit name, under PREFIX_BLOCK_EXPLICIT and then EXPLICIT alone.
#pragma once

#include <string_view>

#include "config/config.h"
#include "runtime/error.h"

namespace vmwp::config {

inline constexpr std::string_view kEnvPrefix = "VMWP";

// Applies the variables that are set, field by field in record order. The
// first value that does not convert stops it and is returned ("assigning
// VMWP_X to Field: ..."); fields before it keep their new values.
runtime::Error ApplyEnv(std::string_view prefix, Config& config);

}  // namespace vmwp::config
