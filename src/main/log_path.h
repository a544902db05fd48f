// Where the log goes when the agent core names no log file. Beside the
// executable, except for the packaged plugin: its folder belongs to root and
// to the package, so its log goes to the package's log folder, which the
// package's group (the agent core's user among it) can write and which a
// purge removes.
#pragma once

#include <string>

namespace vmwp::main {

// `exeDir` is the absolute, normalised directory of the executable.
std::string DefaultLogDirectory(const std::string& exeDir);

}  // namespace vmwp::main
