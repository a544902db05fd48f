// For clean-up paths whose failure must not change the result of the work
// (releasing a view, closing a session): the error is only worth a line.
#pragma once

#include <source_location>

#include "runtime/error.h"

namespace vmwp::log {

// Logs the error's text at error level through the process logger, with an
// empty transaction id and error code; does nothing without an error. The
// entry names the caller of OnError, which is where the clean-up failed.
void OnError(const runtime::Error& err,
             std::source_location where = std::source_location::current());

}  // namespace vmwp::log
