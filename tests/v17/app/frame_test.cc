/*
 * Drives the command-line frame with argument lists and checks what follows: a run, the version
 * record, printed help or a usage error. RunWith connects the frame's output and callbacks to an
 * Outcome, from which the tests read what was printed, what was called and which error came back.
 */
#include "v17/app/frame.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vmwp::v17::app {
namespace {

struct Outcome {
  std::string output;
  std::string error;
  bool ran = false;
  std::vector<std::string> runArgs;
  bool versionWritten = false;
  bool closed = false;
};

Outcome RunWith(const std::vector<std::string>& args) {
  Outcome o;
  std::ostringstream out;
  FrameInfo info{"vmware_agent_plugin",
                 "1.2.3",
                 "",
                 "(c) us",
                 "VMware plugin",
                 "Plugin",
                 {{"check", "Check a configuration"}}};
  FrameIO io{&out,
             [&](std::ostream& os) {
               o.versionWritten = true;
               os << "{\"name\":\"x\"}";
               return runtime::Error();
             },
             [&] { o.closed = true; }};
  // The callbacks write into the locals o and out through references, so the results are collected
  // only after RunFrame has returned.
  runtime::Error err = RunFrame(
      info, io,
      [&](const std::vector<std::string>& a) {
        o.ran = true;
        o.runArgs = a;
        return runtime::Error();
      },
      args);
  o.output = out.str();
  o.error = err.Text();
  return o;
}

TEST(FrameTest, ChoosesTheAction) {
  struct Case {
    std::vector<std::string> args;
    bool ran, version;
    std::string error, outputHas;
  };
  // The word "Version" calls the version callback, while -v and --version only print a line built
  // from FrameInfo. An unknown flag is an error, but "-x" after "--" or after a plain argument is
  // passed to the run.
  const Case cases[] = {
      {{"p"}, true, false, "", ""},
      {{"p", "cfg.json", "log.log", "-x"}, true, false, "", ""},
      {{"p", "Version"}, false, true, "", "{\"name\":\"x\"}"},
      {{"p", "help"}, false, false, "", "GLOBAL OPTIONS:"},
      {{"p", "h", "Version"}, false, false, "", "Binary Version Information"},
      {{"p", "help"}, false, false, "", "   check  Check a configuration\n"},
      {{"p", "h", "check"}, false, false, "", "vmware_agent_plugin check - Check a configuration"},
      {{"p", "h", "nothing"}, false, false, "", "No help topic for 'nothing'"},
      {{"p", "--help"}, false, false, "", "USAGE:"},
      {{"p", "-h"}, false, false, "", "--version, -v  print the version"},
      {{"p", "-v"}, false, false, "", "vmware_agent_plugin version 1.2.3\n"},
      {{"p", "--version"}, false, false, "", "vmware_agent_plugin version 1.2.3\n"},
      {{"p", "-bogus"},
       false,
       false,
       "flag provided but not defined: -bogus",
       "Incorrect Usage. flag provided but not defined: -bogus\n\nNAME:"},
      {{"p", "--bogus=1", "cfg"}, false, false, "flag provided but not defined: -bogus", ""},
      {{"p", "--", "-x"}, true, false, "", ""},
  };
  for (const auto& c : cases) {
    Outcome o = RunWith(c.args);
    std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(o.ran, c.ran) << label;
    EXPECT_EQ(o.versionWritten, c.version) << label;
    // In this table the close callback goes with the version record alone; a plain run leaves it
    // uncalled, so c.version serves both checks.
    EXPECT_EQ(o.closed, c.version) << label;
    EXPECT_EQ(o.error, c.error) << label;
    // An empty outputHas is found in any text, so such a case does not check the output.
    EXPECT_NE(o.output.find(c.outputHas), std::string::npos) << label << ": " << o.output;
  }
}

TEST(FrameTest, RunGetsArgumentsAfterFlags) {
  Outcome o = RunWith({"p", "--", "a.json", "b.log"});
  ASSERT_TRUE(o.ran);
  // The program name and the "--" are both removed before the run gets its arguments.
  EXPECT_EQ(o.runArgs, (std::vector<std::string>{"a.json", "b.log"}));
  // The first plain argument ends flag parsing, so this -h reaches the run and prints no help.
  o = RunWith({"p", "a.json", "-h"});
  EXPECT_EQ(o.runArgs, (std::vector<std::string>{"a.json", "-h"}));
}

TEST(FrameTest, VersionHasNoLineEnd) {
  Outcome o = RunWith({"p", "Version"});
  EXPECT_EQ(o.output, "{\"name\":\"x\"}");
}

}  // namespace
}  // namespace vmwp::v17::app
