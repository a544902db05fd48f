// The background context as a reference that lasts the whole test run, for
// calls and tasks that keep a context by reference.
#pragma once

#include "runtime/context.h"

namespace vmwp::testsupport {

inline const runtime::Context& Bg() {
  static const runtime::Context ctx = runtime::Context::Background();
  return ctx;
}

}  // namespace vmwp::testsupport
