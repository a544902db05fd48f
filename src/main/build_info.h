// Values fixed when the program is built (generated into the build folder).
#pragma once

namespace vmwp::main {

extern const char* const kBuildTime;    // RFC 1123 with a numeric zone
extern const char* const kBuildCommit;  // empty outside a git checkout
extern const char* const kVersionText;  // the embedded version JSON

}  // namespace vmwp::main
