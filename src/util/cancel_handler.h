// The plugin's stop contexts: each call gives a context that ends on the
// first interrupt signal, with its cancel operation.
#pragma once

#include <utility>

#include "runtime/signals.h"

namespace vmwp::util {

inline std::pair<runtime::Context, runtime::CancelFunc> CancelHandler() {
  return runtime::NotifyInterrupt();
}

}  // namespace vmwp::util
