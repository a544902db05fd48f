// The application frame: a tiny command-line front end with the usual help
// and version flags, one "Version" command, and a default action that runs
// the plugin. Flags are only recognised before the first plain argument, so
// the agent core's positional arguments pass through untouched.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "runtime/error.h"

namespace vmwp::v17::app {

// The run operation: takes the arguments left after flag parsing.
using Execute = std::function<runtime::Error(const std::vector<std::string>& args)>;

// What the frame shows about the program.
struct FrameInfo {
  std::string name;
  std::string version;
  std::string compiledOn;
  std::string copyright;
  std::string usage;
  std::string category;  // of the "Version" command
  // Further commands the program answers before the frame runs (name and
  // one line of usage), listed in the help.
  std::vector<std::pair<std::string, std::string>> commands;
};

struct FrameIO {
  std::ostream* out;
  // Writes the Version answer (without a line end).
  std::function<runtime::Error(std::ostream&)> writeVersion;
  // Called after the Version answer: closes standard output in the plugin.
  std::function<void()> closeOutput;
};

// Parses `args` (argument 0 is the program) and runs the chosen action.
// An unknown flag prints "Incorrect Usage." with the parser's error and the
// help text, and returns that error.
runtime::Error RunFrame(const FrameInfo& info, const FrameIO& io, const Execute& run,
                        const std::vector<std::string>& args);

}  // namespace vmwp::v17::app
