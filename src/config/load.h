// Loading the configuration at start-up: the file, then the environment,
// then the holder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/config.h"
#include "runtime/error.h"

namespace vmwp::config {

// Reads the file at `path` (after lexical clean-up), decodes its first JSON
// value over the defaults, applies the VMWP_ environment, stores the record
// in Holder() and returns what the holder now holds. Read and decode
// failures come back unchanged; environment failures are wrapped as
// "failed to read env vars". A file holding only null fails.
runtime::Result<std::shared_ptr<const Config>> Load(std::string_view path);

// Lexical clean-up of a slash-separated path: repeated separators, "."
// elements and ".." elements after a name are removed; "" becomes ".".
std::string CleanPath(std::string_view path);

}  // namespace vmwp::config
