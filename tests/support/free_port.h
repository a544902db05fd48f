// A TCP port on 127.0.0.1 that was free a moment ago, for servers that must be
// told their port up front. Another process may take it before it is used;
// prefer letting a server bind port 0 and report its port where it can.
#pragma once

#include "runtime/error.h"

namespace vmwp::testsupport {

runtime::Result<int> FreePort();

}  // namespace vmwp::testsupport
