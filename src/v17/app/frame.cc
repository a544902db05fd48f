/*
 * Parses leading flags by hand, answers help and version requests itself and passes everything
 * else to the run callback. RunFrame goes through three stages: flags, then the Version and help
 * commands, then run. In the flag loop only "--" leads on to the later stages, as other flags end
 * in output and a return.
 */
#include "v17/app/frame.h"

#include <ostream>

namespace vmwp::v17::app {
namespace {

constexpr const char* kVersionCommand = "Version";

void ShowHelp(const FrameInfo& info, std::ostream& out) {
  out << "NAME:\n   " << info.name << " - " << info.usage << "\n\n"
      << "USAGE:\n   " << info.name
      << " [global options] command [command options] [arguments...]\n\n"
      << "VERSION:\n   " << info.version << "\n\n"
      << "COMMANDS:\n"
      << "   help, h  Shows a list of commands or help for one command\n";
  // With a category, the two trailing spaces here join the three below, so Version is indented by
  // five under its heading; without one it keeps three.
  if (!info.category.empty()) out << "   " << info.category << ":\n  ";
  out << "   " << kVersionCommand << "  Binary Version Information\n";
  for (const auto& [name, usage] : info.commands) out << "   " << name << "  " << usage << "\n";
  out << "\n"
      << "GLOBAL OPTIONS:\n"
      << "   --help, -h     show help\n"
      << "   --version, -v  print the version\n";
  if (!info.copyright.empty()) out << "\nCOPYRIGHT:\n   " << info.copyright << "\n";
}

void ShowCommandHelp(const FrameInfo& info, std::ostream& out, const std::string& command) {
  if (command == kVersionCommand) {
    out << "NAME:\n   " << info.name << " " << kVersionCommand
        << " - Binary Version Information\n\n"
        << "USAGE:\n   " << info.name << " " << kVersionCommand << " [arguments...]\n\n"
        << "CATEGORY:\n   " << info.category << "\n";
    return;
  }
  for (const auto& [name, usage] : info.commands) {
    if (name == command) {
      out << "NAME:\n   " << info.name << " " << name << " - " << usage << "\n";
      return;
    }
  }
  out << "No help topic for '" << command << "'\n";
}

bool IsFlag(const std::string& arg) {
  // A lone "-" has length 1 and counts as a plain argument.
  return arg.size() > 1 && arg[0] == '-';
}

// The flag's name without its one or two leading hyphens and without a
// "=value" part.
std::string FlagName(const std::string& arg) {
  // Needs an argument that passed IsFlag, so that arg[1] exists. "--help=x" gives "help" and "-v"
  // gives "v".
  std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
  return name.substr(0, name.find('='));
}

}  // namespace

runtime::Error RunFrame(const FrameInfo& info, const FrameIO& io, const Execute& run,
                        const std::vector<std::string>& args) {
  std::ostream& out = *io.out;
  // Skips the program name; with no arguments i stays 0, which keeps the range for rest valid.
  size_t i = args.empty() ? 0 : 1;
  for (; i < args.size() && IsFlag(args[i]); ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    const std::string name = FlagName(args[i]);
    if (name == "help" || name == "h") {
      ShowHelp(info, out);
      return {};
    }
    if (name == "version" || name == "v") {
      out << info.name << " version " << info.version << "\n";
      return {};
    }
    // The message shows one hyphen however many were typed: "--foo" is reported as "-foo".
    runtime::Error err = runtime::Error::New("flag provided but not defined: -" + name);
    out << "Incorrect Usage. " << err.Text() << "\n\n";
    ShowHelp(info, out);
    return err;
  }
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (!rest.empty() && rest[0] == kVersionCommand) {
    runtime::Error err = io.writeVersion(out);
    // Buffered text has to leave before the callback closes the output.
    out.flush();
    if (io.closeOutput) io.closeOutput();
    return err;
  }
  if (!rest.empty() && (rest[0] == "help" || rest[0] == "h")) {
    if (rest.size() > 1) {
      ShowCommandHelp(info, out, rest[1]);
    } else {
      ShowHelp(info, out);
    }
    return {};
  }
  return run(rest);
}

}  // namespace vmwp::v17::app
