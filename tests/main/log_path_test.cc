/*
 * Checks the default log folder chosen for an executable's folder, and that a log path given on
 * the command line takes precedence over it.
 */
#include "main/log_path.h"

#include <gtest/gtest.h>

#include "main/entry.h"

namespace vmwp::main {
namespace {

TEST(LogPathTest, ThePackagedFolderLogsToThePackagesLogFolder) {
  struct Case {
    std::string exeDir;
    std::string want;
  };
  // The whole path decides, not its spelling or a part of it: a trailing slash or a "/./" still
  // matches, a longer name or a leading /tmp/root does not.
  const Case cases[] = {
      {"/usr/lib/vmware-agent-plugin", "/var/log/vmware-agent-plugin"},
      {"/usr/lib/vmware-agent-plugin/", "/var/log/vmware-agent-plugin"},
      {"/usr/lib/./vmware-agent-plugin", "/var/log/vmware-agent-plugin"},
      // Anywhere else, also an unpacked copy of the package, beside the
      // executable as before.
      {"/opt/vmware_agent_plugin", "/opt/vmware_agent_plugin"},
      {"/tmp/root/usr/lib/vmware-agent-plugin", "/tmp/root/usr/lib/vmware-agent-plugin"},
      {"/usr/lib/vmware-agent-plugin-old", "/usr/lib/vmware-agent-plugin-old"},
      {"/usr/lib", "/usr/lib"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultLogDirectory(c.exeDir), c.want) << c.exeDir;
}

TEST(LogPathTest, ALogArgumentStillWins) {
  EXPECT_EQ(SettleLogFilePath({"p"}, "/usr/lib/vmware-agent-plugin"),
            "/var/log/vmware-agent-plugin/vmware_agent_plugin.log");
  // The log path is the third argument, after the configuration file.
  EXPECT_EQ(SettleLogFilePath({"p", "c.json", "/srv/p.log"}, "/usr/lib/vmware-agent-plugin"),
            "/srv/p.log");
}

}  // namespace
}  // namespace vmwp::main
