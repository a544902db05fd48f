// Opens the output stream a logger's settings ask for.
#pragma once

#include <memory>

#include "logger/config.h"
#include "logger/writer.h"
#include "runtime/error.h"

namespace vmwp::logger {

// STDOUT and STDERR give the process streams, DISCARD a stream that drops
// everything, FILE (and any destination out of range) a rotating file with
// the settings' limits. Fails only for FILE, when the file or its directory
// cannot be created.
runtime::Result<std::shared_ptr<Writer>> OpenOutput(const Config& settings);

}  // namespace vmwp::logger
